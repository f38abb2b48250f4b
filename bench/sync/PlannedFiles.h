#pragma once

#include "QueueFolderRoundTrip.h"

#include <QList>
#include <QString>

#include <functional>

// The small files the sync benchmarks move: sizes spread evenly on a log scale between
// 1 KiB and 64 KiB, the same mix in every run, at the tree paths a case names.
namespace PlannedFiles {

using File = QueueFolderRoundTrip::File;

constexpr qint64 Smallest = 1024;
constexpr qint64 Largest = 64 * 1024;

// count files; pathOf(i) is the tree path of file i ("g0/f3/file 345.bin").
QList<File> plan(int count, const std::function<QString(int)> &pathOf);
qint64 totalBytes(const QList<File> &files);
// Writes every file under root with contents of its own (seedBase + index), dated a minute
// back so that the sync takes it at once instead of waiting for it to settle; sets each
// file's MD5. False when one could not be written.
bool write(const QString &root, QList<File> &files, quint32 seedBase);

} // namespace PlannedFiles
