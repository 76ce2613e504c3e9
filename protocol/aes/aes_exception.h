#pragma once

#include <string>

namespace AES {

// Thrown only by CAES; carries the reason as text.
struct aes_exception
{
    explicit aes_exception(std::string text) : message(std::move(text)) {}
    const char *what() const noexcept { return message.c_str(); }

    std::string message;
};

} // namespace AES
