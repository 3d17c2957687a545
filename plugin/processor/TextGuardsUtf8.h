#pragma once

#include <cstddef>

namespace TextGuards
{
    // True when the bytes are well-formed UTF-8 up to the first zero byte or the end:
    // the framework's UTF-8 decoding reads the continuation bytes a lead byte announces
    // without looking for the end of the data, and decodes overlong forms (a quote or a
    // bracket in two bytes), surrogates and values beyond U+10FFFF without complaint.
    bool isValidUtf8 (const char* bytes, size_t numBytes) noexcept;
}
