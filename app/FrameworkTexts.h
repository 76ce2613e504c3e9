/*
 * Pairs each translatable string of the framework's own widgets with the translation context it is
 * looked up under. QT_TRANSLATE_NOOP marks a string for lupdate and yields it unchanged, so every
 * entry is just two string literals. Being inline constexpr, the array is one object shared by
 * every translation unit that includes the header.
 */
#pragma once

#include <QtGlobal>

// The framework's own texts that the program's catalogue translates: the
// context menus of line and text edits, scroll bars and spin boxes. Listed
// here so that lupdate keeps them in the catalogue; the program runs with
// them translated even where the framework's catalogues are not installed.
struct FrameworkText
{
    // The class name the framework passes as context when it translates; a lookup finds a
    // catalogue entry only when this matches exactly.
    const char *context;
    // The text exactly as the framework writes it, including the ampersand before a mnemonic
    // letter, as in "Cu&t"; a single character of difference and the lookup misses.
    const char *source;
};

// 46 entries: 15 for the Unicode control character submenu, 13 for the scroll bar menu, 8 for the
// text edit menu (QWidgetTextControl), 7 for the line edit menu and 3 for the spin box menu. Each
// entry names its context twice, once as the field and once as the macro's first argument, which
// lupdate reads; the two must agree, or the catalogue holds the text under a context the array
// does not name.
inline constexpr FrameworkText frameworkTexts[] = {
    {"QUnicodeControlCharacterMenu",
     QT_TRANSLATE_NOOP("QUnicodeControlCharacterMenu", "LRM Left-to-right mark")},
    {"QUnicodeControlCharacterMenu",
     QT_TRANSLATE_NOOP("QUnicodeControlCharacterMenu", "RLM Right-to-left mark")},
    {"QUnicodeControlCharacterMenu",
     QT_TRANSLATE_NOOP("QUnicodeControlCharacterMenu", "ZWJ Zero width joiner")},
    {"QUnicodeControlCharacterMenu",
     QT_TRANSLATE_NOOP("QUnicodeControlCharacterMenu", "ZWNJ Zero width non-joiner")},
    {"QUnicodeControlCharacterMenu",
     QT_TRANSLATE_NOOP("QUnicodeControlCharacterMenu", "ZWSP Zero width space")},
    {"QUnicodeControlCharacterMenu",
     QT_TRANSLATE_NOOP("QUnicodeControlCharacterMenu", "LRE Start of left-to-right embedding")},
    {"QUnicodeControlCharacterMenu",
     QT_TRANSLATE_NOOP("QUnicodeControlCharacterMenu", "RLE Start of right-to-left embedding")},
    {"QUnicodeControlCharacterMenu",
     QT_TRANSLATE_NOOP("QUnicodeControlCharacterMenu", "LRO Start of left-to-right override")},
    {"QUnicodeControlCharacterMenu",
     QT_TRANSLATE_NOOP("QUnicodeControlCharacterMenu", "RLO Start of right-to-left override")},
    {"QUnicodeControlCharacterMenu",
     QT_TRANSLATE_NOOP("QUnicodeControlCharacterMenu", "PDF Pop directional formatting")},
    {"QUnicodeControlCharacterMenu",
     QT_TRANSLATE_NOOP("QUnicodeControlCharacterMenu", "LRI Left-to-right isolate")},
    {"QUnicodeControlCharacterMenu",
     QT_TRANSLATE_NOOP("QUnicodeControlCharacterMenu", "RLI Right-to-left isolate")},
    {"QUnicodeControlCharacterMenu",
     QT_TRANSLATE_NOOP("QUnicodeControlCharacterMenu", "FSI First strong isolate")},
    {"QUnicodeControlCharacterMenu",
     QT_TRANSLATE_NOOP("QUnicodeControlCharacterMenu", "PDI Pop directional isolate")},
    {"QUnicodeControlCharacterMenu",
     QT_TRANSLATE_NOOP("QUnicodeControlCharacterMenu", "Insert Unicode control character")},
    {"QScrollBar", QT_TRANSLATE_NOOP("QScrollBar", "Scroll here")},
    {"QScrollBar", QT_TRANSLATE_NOOP("QScrollBar", "Left edge")},
    {"QScrollBar", QT_TRANSLATE_NOOP("QScrollBar", "Top")},
    {"QScrollBar", QT_TRANSLATE_NOOP("QScrollBar", "Right edge")},
    {"QScrollBar", QT_TRANSLATE_NOOP("QScrollBar", "Bottom")},
    {"QScrollBar", QT_TRANSLATE_NOOP("QScrollBar", "Page left")},
    {"QScrollBar", QT_TRANSLATE_NOOP("QScrollBar", "Page up")},
    {"QScrollBar", QT_TRANSLATE_NOOP("QScrollBar", "Page right")},
    {"QScrollBar", QT_TRANSLATE_NOOP("QScrollBar", "Page down")},
    {"QScrollBar", QT_TRANSLATE_NOOP("QScrollBar", "Scroll left")},
    {"QScrollBar", QT_TRANSLATE_NOOP("QScrollBar", "Scroll up")},
    {"QScrollBar", QT_TRANSLATE_NOOP("QScrollBar", "Scroll right")},
    {"QScrollBar", QT_TRANSLATE_NOOP("QScrollBar", "Scroll down")},
    {"QWidgetTextControl", QT_TRANSLATE_NOOP("QWidgetTextControl", "&Undo")},
    {"QWidgetTextControl", QT_TRANSLATE_NOOP("QWidgetTextControl", "&Redo")},
    {"QWidgetTextControl", QT_TRANSLATE_NOOP("QWidgetTextControl", "Cu&t")},
    {"QWidgetTextControl", QT_TRANSLATE_NOOP("QWidgetTextControl", "&Copy")},
    {"QWidgetTextControl", QT_TRANSLATE_NOOP("QWidgetTextControl", "Copy &Link Location")},
    {"QWidgetTextControl", QT_TRANSLATE_NOOP("QWidgetTextControl", "&Paste")},
    {"QWidgetTextControl", QT_TRANSLATE_NOOP("QWidgetTextControl", "Delete")},
    {"QWidgetTextControl", QT_TRANSLATE_NOOP("QWidgetTextControl", "Select All")},
    {"QLineEdit", QT_TRANSLATE_NOOP("QLineEdit", "&Undo")},
    {"QLineEdit", QT_TRANSLATE_NOOP("QLineEdit", "&Redo")},
    {"QLineEdit", QT_TRANSLATE_NOOP("QLineEdit", "Cu&t")},
    {"QLineEdit", QT_TRANSLATE_NOOP("QLineEdit", "&Copy")},
    {"QLineEdit", QT_TRANSLATE_NOOP("QLineEdit", "&Paste")},
    {"QLineEdit", QT_TRANSLATE_NOOP("QLineEdit", "Delete")},
    {"QLineEdit", QT_TRANSLATE_NOOP("QLineEdit", "Select All")},
    {"QAbstractSpinBox", QT_TRANSLATE_NOOP("QAbstractSpinBox", "&Select All")},
    {"QAbstractSpinBox", QT_TRANSLATE_NOOP("QAbstractSpinBox", "&Step up")},
    {"QAbstractSpinBox", QT_TRANSLATE_NOOP("QAbstractSpinBox", "Step &down")},
};
