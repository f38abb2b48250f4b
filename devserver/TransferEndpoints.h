#pragma once

#include "DevFileRecords.h"
#include "DevServerContext.h"

#include <QVariantMap>

class DevCall;
class DevRouter;
struct DevUser;

// Block upload and download of single files, with the client's conventions:
//   GET  /pda/{uid}/fcommon/{rid}/get_super_file_blocks?file_name&file_size&upload_type&type
//        &folder_id&file_md5&file_version[&circle_id]      rid "-1": a file new to the server
//        -> {file_id, version | file_version, post_url, is_uploaded, blocks: [{n, start, end,
//            uploaded, is_full, block_size}]}; a content the server holds completes at once;
//            a name present in the folder gets a new version; when every block is in, the
//            file's MD5 is checked and the version stored (earlier versions are kept)
//   POST <post_url><n>  body: the bytes, "Content-Ranges: bytes a-b/total" (b exclusive)
//        -> {n, uploaded, is_full}
//   GET  /pda/{uid}/fcommon/{rid}/get_download_info?type&is_finished&file_version[&circle_id]
//        -> {download_url, file_md5, file_size, file_version}; type 2 (a circle disk) needs the
//           circle_id of the file's circle; who may read the file decides ItemAccess
//   GET  <download_url>&block_num=n  "Range: bytes=a-b" (inclusive)
//        -> the bytes, "Content-Ranges: bytes a-b/total"
//   GET  /pda/{uid}/fcommon/{rid}/download?type&size&circle_id   the same path with a size:
//        a thumbnail (ThumbnailReply)
// Refusals: 402 no such file (download), 501 a sync upload based on an old version,
// 509 no such file (upload), 601 no such target folder, 4000 a file_size above the
// configured limit (nothing is stored).
class TransferEndpoints
{
public:
    explicit TransferEndpoints(DevServerContext &context);
    void registerRoutes(DevRouter &router);

private:
    void superFileBlocks(DevCall &call);
    void postBlock(DevCall &call);
    void downloadInfo(DevCall &call);
    void getBlock(DevCall &call);

    // round counts the answers begun for this request (see completeUpload).
    void answerQuestion(DevCall &call, int round);
    void answerUpload(DevCall &call, const DevUpload &upload, bool newFile, int round);
    void completeUpload(DevCall &call, const DevUpload &upload, bool newFile, int round);
    void replyStored(DevCall &call, const DevFile &file, bool newFile);
    QString baseUrl(const DevCall &call) const;

    DevServerContext &_context;
};
