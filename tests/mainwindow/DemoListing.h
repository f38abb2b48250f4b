#pragma once

class QStandardItemModel;

// A folder listing as the cloud-disk listing model answers it: two folders, then files
// whose display texts carry two leading spaces, with the roles the file list reads and
// tool tips in rich text with the server's names escaped. The
// type icons come at the size of iconKind (1 210 px, 2 110, 3 55, 4 20); photos are
// their own thumbnails.
void fillDemoListing(QStandardItemModel &model, int iconKind = 2);
