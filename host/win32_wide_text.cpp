/*
 * Converts between UTF-16 and 8-bit code pages, and tells whether a text survives the trip. Each
 * conversion calls the system twice, first to measure and then to fill; empty input is answered
 * beforehand, since the system rejects a zero length.
 */
#include "host/win32_wide_text.h"

namespace vantrel::win32 {

namespace {

std::string fromWide(const std::wstring& text, UINT codePage, DWORD flags, BOOL* usedDefault) {
    if (text.empty()) return {};
    const int length = static_cast<int>(text.size());
    const int size = WideCharToMultiByte(codePage, flags, text.data(), length, nullptr, 0, nullptr, usedDefault);
    if (size <= 0) return {};
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(codePage, flags, text.data(), length, out.data(), size, nullptr, usedDefault);
    return out;
}

}  // namespace

std::wstring toWide(const std::string& text, UINT codePage) {
    if (text.empty()) return {};
    const int length = static_cast<int>(text.size());
    const int size = MultiByteToWideChar(codePage, 0, text.data(), length, nullptr, 0);
    if (size <= 0) return {};
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(codePage, 0, text.data(), length, out.data(), size);
    return out;
}

WideText wideText(const std::wstring& text, UINT codePage) {
    WideText result{fromWide(text, CP_UTF8, 0, nullptr), true};
    // The real number is needed because the system's ANSI code page can itself be UTF-8.
    if (codePage == CP_ACP) codePage = GetACP();
    // Without WC_NO_BEST_FIT_CHARS an "ā" would quietly become "a" and name another folder.
    // UTF-8 takes neither that flag nor the default-character report; the read-back tells.
    const bool utf8 = codePage == CP_UTF8;
    BOOL usedDefault = FALSE;
    const std::string ansi = fromWide(text, codePage, utf8 ? 0 : WC_NO_BEST_FIT_CHARS, utf8 ? nullptr : &usedDefault);
    // The read-back catches what the flag cannot: a lone surrogate becomes U+FFFD in UTF-8 and so
    // differs. A failed conversion gives empty text, which differs too.
    result.ansiExact = !usedDefault && toWide(ansi, codePage) == text;
    return result;
}

}  // namespace vantrel::win32
