// UTF-8 <-> UTF-16 for the W functions of Windows.
#pragma once

#include <string>

namespace zrx {

std::wstring WideFromUtf8(const std::string& text);
std::string Utf8FromWide(const wchar_t* text, std::size_t length);
std::string Utf8FromWide(const std::wstring& text);

}  // namespace zrx
