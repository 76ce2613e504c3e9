/*
 * Checks a proposed user name or password against the limits in UserRules and returns the first
 * problem found, or None. Control characters are tested before length, so a 100-character name
 * containing a newline reports ControlCharacters.
 */
#include "storage/UserRules.h"

#include <algorithm>

UserRules::NameProblem UserRules::nameProblem(const QString &name)
{
    // A control character would hide in the list and break log lines.
    const bool control = std::any_of(name.begin(), name.end(), [](QChar c) {
        return c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
               c == QChar::ParagraphSeparator;
    });
    if (control)
        return NameProblem::ControlCharacters;
    return name.size() > maxNameLength ? NameProblem::TooLong : NameProblem::None;
}

UserRules::PasswordProblem UserRules::passwordProblem(const QString &password)
{
    // Lengths count UTF-16 code units: 7 gives TooShort, 8 through 128 give None, and 129 gives
    // TooLong.
    if (password.size() < minPasswordLength)
        return PasswordProblem::TooShort;
    return password.size() > maxPasswordLength ? PasswordProblem::TooLong : PasswordProblem::None;
}
