#pragma once

#include <QString>
#include <QStringList>

// The file types a user can create from the client's "New" menus, and the files they start
// from: the templates of the user's XDG Templates folder, then built-in empty documents.
// Extensions are written with their dot (".docx").
class NewFileTemplates
{
public:
    // The user's Templates folder (XDG_TEMPLATES_DIR of user-dirs.dirs, else ~/Templates);
    // empty when user-dirs.dirs sets it to the home folder, which means the user has none.
    static QString templatesFolder();
    // One extension per template file of the folder whose type the menus offer, spelled as
    // the file spells it and in name order; then the built-in types the folder lacks.
    static QStringList types();
    // The type's name for the menu entry, in the program's language; empty for a type the
    // desktop does not know.
    static QString displayName(const QString &extension);
    // The folder's template for the extension: the first file of exactly that spelling, else
    // the first of any case; empty when there is none.
    static QString templateFile(const QString &extension);
    // Makes the new file target (which must not exist) from the folder's template, the
    // built-in one, or as an empty file. Nothing is left behind when it fails.
    static bool createFile(const QString &extension, const QString &target);
};

// The extensions of the "New" menus (NewFileTemplates::types()).
QStringList GetShellNew();
