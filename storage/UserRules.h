#pragma once

#include <QString>

// What a new user name or password must be. Existing passwords keep working
// until they are changed; only new ones must meet the length.
class UserRules
{
public:
    static constexpr int minPasswordLength = 8;
    static constexpr int maxPasswordLength = 128;
    static constexpr int maxNameLength = 64;

    enum class NameProblem
    {
        None,
        ControlCharacters,
        TooLong
    };
    enum class PasswordProblem
    {
        None,
        TooShort,
        TooLong
    };

    static NameProblem nameProblem(const QString &name);
    static PasswordProblem passwordProblem(const QString &password);
};
