/*
 * Specializations inherit fmt's string_view formatter, so width, fill and alignment specs work on
 * Qt strings as they do on std::string.
 */
#pragma once

// Lets Qt text types go straight into spdlog/fmt format arguments.

#include <QByteArray>
#include <QString>
#include <fmt/format.h>

template <> struct fmt::formatter<QString> : fmt::formatter<fmt::string_view>
{
    template <typename Ctx> auto format(const QString &s, Ctx &ctx) const
    {
        // QString holds UTF-16, so it is converted first; utf8 keeps the bytes alive until the
        // call returns.
        const QByteArray utf8 = s.toUtf8();
        return fmt::formatter<fmt::string_view>::format(
            fmt::string_view(utf8.constData(), size_t(utf8.size())), ctx);
    }
};

template <> struct fmt::formatter<QByteArray> : fmt::formatter<fmt::string_view>
{
    template <typename Ctx> auto format(const QByteArray &s, Ctx &ctx) const
    {
        return fmt::formatter<fmt::string_view>::format(fmt::string_view(s.constData(), size_t(s.size())),
                                                        ctx);
    }
};
