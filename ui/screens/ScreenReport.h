// The screens' one way to report a user's step to the statistics server:
// asynchronous, fire-and-forget, nothing shown or logged when it fails.
#pragma once

namespace screens {

// Reports `action` with `extra` (null for none) appended to the query.
void ReportAction(const wchar_t* action, const wchar_t* extra = nullptr);

}  // namespace screens
