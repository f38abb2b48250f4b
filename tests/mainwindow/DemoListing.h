#pragma once

class QStandardItemModel;

// A folder listing as the cloud-disk listing model answers it: two folders, then files
// whose display texts carry two leading spaces, with the roles the file list reads.
void fillDemoListing(QStandardItemModel &model);
