#include "ui/toolkit/FontChooser.h"

#include <iterator>

namespace {

struct Face {
    int flag;
    const wchar_t* name;
};
// In flag order.
const Face kFaces[] = {
    {CFontChooser::kYaHeiChinese, L"微软雅黑"},    {CFontChooser::kYaHei, L"Microsoft YaHei"},
    {CFontChooser::kYaHeiUi, L"Microsoft YaHei UI"}, {CFontChooser::kSimSunChinese, L"宋体"},
    {CFontChooser::kMingLiUChinese, L"新細明體"},  {CFontChooser::kTahoma, L"Tahoma"},
};

int CALLBACK OnFontFamily(const LOGFONTW* logFont, const TEXTMETRICW*, DWORD, LPARAM context) {
    int& flags = *reinterpret_cast<int*>(context);
    const auto* family = reinterpret_cast<const ENUMLOGFONTW*>(logFont);
    // The full name, or the family name: a family the system provides under
    // another font's files (a font substitute) keeps that font's full name.
    for (const Face& face : kFaces)
        if (::lstrcmpiW(family->elfFullName, face.name) == 0 || ::lstrcmpiW(logFont->lfFaceName, face.name) == 0)
            flags |= face.flag;
    return flags == CFontChooser::kAllFaces ? 0 : 1;  // stop once every face is found
}

}  // namespace

const wchar_t* CFontChooser::FaceOf(int flag) {
    for (const Face& face : kFaces)
        if (face.flag == flag) return face.name;
    return nullptr;
}

bool CFontChooser::IsVistaOrLater() {
    static const bool answer = [] {
        using RtlGetNtVersionNumbersFn = void(WINAPI*)(DWORD*, DWORD*, DWORD*);
        HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");  // always mapped; nothing to load or free
        auto versionNumbers = ntdll ? reinterpret_cast<RtlGetNtVersionNumbersFn>(reinterpret_cast<void*>(
                                          ::GetProcAddress(ntdll, "RtlGetNtVersionNumbers")))
                                    : nullptr;
        if (!versionNumbers) return false;
        DWORD major = 0, minor = 0, build = 0;
        versionNumbers(&major, &minor, &build);
        return major >= 6;
    }();
    return answer;
}

void CFontChooser::FindInstalledFaces() {
    if (!IsVistaOrLater()) {
        flags_ |= kSimSunChinese;
        return;
    }
    win::WindowDc screen(nullptr);
    if (!screen.get()) return;
    ::EnumFontFamiliesW(screen.get(), nullptr, &OnFontFamily, reinterpret_cast<LPARAM>(&flags_));
}

std::wstring CFontChooser::FallbackFace() {
    // The face the system really draws its own message boxes with exists by
    // definition (the message font's name may be a substitute such as
    // "MS Shell Dlg", so ask GDI which face it maps to), and the system's font
    // linking covers it for Chinese text.
    NONCLIENTMETRICSW metrics = {};
    metrics.cbSize = sizeof(metrics);
    if (::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0)) {
        win::UniqueGdiObject font(::CreateFontIndirectW(&metrics.lfMessageFont));
        win::WindowDc screen(nullptr);
        if (font && screen.get()) {
            HGDIOBJ previous = ::SelectObject(screen.get(), font.get());
            wchar_t face[LF_FACESIZE] = {};
            int length = ::GetTextFaceW(screen.get(), LF_FACESIZE, face);
            ::SelectObject(screen.get(), previous);
            if (length > 1) return face;
        }
    }
    return L"Arial";
}

void CFontChooser::ChooseFace() {
    FindInstalledFaces();
    // The last assignment wins: the first available face of the table.
    faceName_.clear();
    for (auto face = std::rbegin(kFaces); face != std::rend(kFaces); ++face)
        if (flags_ & face->flag) faceName_ = face->name;
    usedFallback_ = faceName_.empty();
    if (usedFallback_) faceName_ = FallbackFace();

    LOGFONTW logFont = {};
    logFont.lfHeight = -12;
    logFont.lfWeight = FW_NORMAL;
    logFont.lfCharSet = GB2312_CHARSET;
    logFont.lfOutPrecision = OUT_DEFAULT_PRECIS;
    logFont.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    logFont.lfQuality = DEFAULT_QUALITY;
    logFont.lfPitchAndFamily = FF_SWISS;  // 0x20
    lstrcpynW(logFont.lfFaceName, faceName_.c_str(), LF_FACESIZE);
    font_.reset(::CreateFontIndirectW(&logFont));
}
