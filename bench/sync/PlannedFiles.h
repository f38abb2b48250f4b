#pragma once

#include "QueueFolderRoundTrip.h"

#include <QList>
#include <QString>

#include <functional>

// The files the sync benchmarks move: sizes spread evenly on a log scale between the smallest
// and the largest (1 KiB and 64 KiB unless a case asks for others), the same mix in every run,
// at the tree paths a case names.
namespace PlannedFiles {

using File = QueueFolderRoundTrip::File;

constexpr qint64 Smallest = 1024;
constexpr qint64 Largest = 64 * 1024;

struct SizeRange
{
    qint64 smallest = Smallest;
    qint64 largest = Largest;
};

// count files; pathOf(i) is the tree path of file i ("g0/f3/file 345.bin").
QList<File> plan(int count, const std::function<QString(int)> &pathOf, SizeRange sizes = {});
// "1k-1m": sizes in bytes, KiB (k) or MiB (m), smallest first. False when text is not such a range.
bool parseSizeRange(const QString &text, SizeRange *sizes);
qint64 totalBytes(const QList<File> &files);
// Writes every file under root with contents of its own (seedBase + index), dated a minute
// back so that the sync takes it at once instead of waiting for it to settle; sets each
// file's MD5. False when one could not be written.
bool write(const QString &root, QList<File> &files, quint32 seedBase);

} // namespace PlannedFiles
