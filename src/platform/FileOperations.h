#pragma once

#include <QString>

// Copy, move and delete of files and whole folders, silent and permanent (the stand-in
// for the shell's file operations).
class FileOperations
{
public:
    // Copies a file or a folder tree to target (the new item's full path). False for a
    // target inside the source and for trees holding pipes, sockets or devices.
    static bool copy(const QString &source, const QString &target);
    // Renames when possible, else copies and removes the source.
    static bool move(const QString &source, const QString &target);
    // Deletes a file, or a folder with everything in it; nothing goes to the trash.
    static bool remove(const QString &path);
    // True when another process holds the file open or locked (links are followed), or it
    // cannot be opened. Pipes, sockets and devices are never opened here: false.
    static bool isInUse(const QString &path);
};
