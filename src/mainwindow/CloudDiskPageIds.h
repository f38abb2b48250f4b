#pragma once

#include <QString>

// What the cloud-disk page's files share: the top folder's id, the shared-with-me view's title,
// the cache policy and page size of the views never stored, and the pages of its stacks.

// The top folder of a disk, in requests and in the address bar's ids.
inline const QString kRootFolderId = QStringLiteral("-1");
// The shared-with-me view's title: the first entry of its path and of its sharer names.
inline const QString kFeedTitle = QStringLiteral("TA人分享");
// The feed, the sharers, the links and the bins are never stored: each entry asks again.
inline constexpr int kNoStoreCachePolicy = 8;
inline constexpr int kFeedPageSize = 10;

// Pages of the toolbar stack.
inline constexpr int kDiskToolbar = 0;
inline constexpr int kMySharesToolbar = 1;
inline constexpr int kFeedToolbar = 2;
inline constexpr int kLinkToolbar = 3;
inline constexpr int kRecycleToolbar = 4;
// Pages of the list stack.
inline constexpr int kFileListPage = 0;
inline constexpr int kFeedListPage = 1;
inline constexpr int kLinkListPage = 2;
inline constexpr int kBinListPage = 3;
