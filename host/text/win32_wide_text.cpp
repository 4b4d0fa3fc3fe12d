/*
 * Converts between UTF-16 and 8-bit code pages and tells whether the ANSI form keeps the text
 * intact. toAnsi converts through fromWide and reads the result back with toWide; wideText pairs
 * the UTF-8 form with that verdict. A conversion that fails gives an empty string.
 */
#include "host/text/win32_wide_text.h"

namespace vantrel::win32 {

namespace {

std::string fromWide(const std::wstring& text, UINT codePage, DWORD flags, BOOL* usedDefault) {
    if (text.empty()) return {};
    const int length = static_cast<int>(text.size());
    // Measures first; with an explicit length no terminator is counted and embedded nulls are
    // kept.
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

std::string toUtf8(const std::wstring& text) {
    return fromWide(text, CP_UTF8, 0, nullptr);
}

std::string toAnsi(const std::wstring& text, bool& exact, UINT codePage) {
    // Resolved first, so that a system whose ANSI code page is UTF-8 takes the UTF-8 branch below.
    if (codePage == CP_ACP) codePage = GetACP();
    // Without WC_NO_BEST_FIT_CHARS an "ā" would quietly become "a" and name another folder.
    // UTF-8 takes neither that flag nor the default-character report; the read-back tells.
    const bool utf8 = codePage == CP_UTF8;
    BOOL usedDefault = FALSE;
    std::string ansi = fromWide(text, codePage, utf8 ? 0 : WC_NO_BEST_FIT_CHARS, utf8 ? nullptr : &usedDefault);
    // In code page 1252 "ā" sets `usedDefault`, so `exact` is false. A failed conversion reads
    // back empty and differs from the text; empty text itself is exact.
    exact = !usedDefault && toWide(ansi, codePage) == text;
    return ansi;
}

WideText wideText(const std::wstring& text, UINT codePage) {
    WideText result{toUtf8(text), true};
    // Only the flag is wanted; the ANSI text is dropped.
    toAnsi(text, result.ansiExact, codePage);
    return result;
}

}  // namespace vantrel::win32
