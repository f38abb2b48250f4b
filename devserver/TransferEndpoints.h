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
//            uploaded, is_full, block_size}]}; type 2 puts the file on the disk of circle_id
//            (folder_id empty or "-1": the circle's top), for members with an upload right
//            (ItemAccess::canUploadInto); the other types write the user's own disk (a new
//            version also a circle's file, for the members who may edit it);
//            a content the server holds completes at once; a version stored into a circle's
//            file is recorded in the circle's activity feed ("上传了文件 <name>");
//            a name present in the folder gets a new version; when every block is in, the
//            file's MD5 is checked and the version stored (earlier versions are kept)
//   POST <post_url><n>  body: the bytes, "Content-Ranges: bytes a-b/total" (b exclusive)
//        -> {n, uploaded, is_full}
//   GET  /pda/{uid}/fcommon/{rid}/get_download_info?type&is_finished&file_version[&circle_id]
//        -> {download_url, file_md5, file_size, file_version}; type 2 (a circle disk) needs the
//           circle_id of the file's circle; ItemAccess decides who may download the file
//   GET  <download_url>&block_num=n  "Range: bytes=a-b" (inclusive)
//        -> the bytes, "Content-Ranges: bytes a-b/total"
//   GET  /pda/{uid}/fcommon/{rid}/download?type&size&circle_id   the same path with a size:
//        a thumbnail (ThumbnailReply)
// Refusals: 402 no such file (download) or no right to download it, 501 a sync upload
// based on an old version, 4003 a circle member without the upload or edit right,
// 4004 no such circle (upload),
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
    // The folder an upload question names: on the user's own disk, or (circle) on the disk
    // of its circle_id; false when the call was refused.
    bool uploadFolder(DevCall &call, bool circle, DevFolder *folder);
    void refuseFolder(DevCall &call, const DevFolder &folder);
    void answerUpload(DevCall &call, const DevUpload &upload, bool newFile, int round);
    void completeUpload(DevCall &call, const DevUpload &upload, bool newFile, int round);
    void replyStored(DevCall &call, const DevFile &file, bool newFile);
    // A version stored into a circle's file is news in that circle's activity feed.
    void recordCircleUpload(qint64 userId, qint64 fileId);

    DevServerContext &_context;
};
