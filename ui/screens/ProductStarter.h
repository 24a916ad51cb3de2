// Starting the product's main program from its installation folder when a
// retention window sends the user back to it.
#pragma once

#include "engine/IUninstallTask.h"

// Starts "lumdesk.exe" from the task's installation folder, with " --autologin"
// when `autoLogin`, without waiting for it. Nothing is started unless the
// folder is an absolute path, the program's path has at most 260 characters,
// the file exists and it passes the publisher signature check. Logs the
// outcome; true when the program was started.
bool StartProduct(IUninstallTask& task, bool autoLogin);
