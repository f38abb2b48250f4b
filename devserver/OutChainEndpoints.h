#pragma once

#include "DevServerContext.h"

#include <QDateTime>
#include <QHash>
#include <QPair>
#include <QString>

#include <mutex>

class DevCall;
class DevRouter;
struct DevOutChain;

// External links: items of one's own disk handed to anyone who holds the link's address and
// its four-letter code. Titles, notes and statuses travel percent-encoded (UTF-8); a status is
// "永久有效", "N天后过期" (whole days, rounded up) or "已过期".
//   GET /pda/{uid}/out_chain/list?order_id=-1|ID&page_size=N (1..100, default 10)
//        -> {"chain_list": [{"remote_id": "12", "title", "status", "visit_num": 3, "order_id": "12"}],
//            "has_next_page": bool}: the caller's links, newest first, below order_id.
//   GET /pda/{uid}/out_chain/{id}/detail
//        -> {"chain_info": {"remote_id", "chain_url", "chain_code", "note", "status"}};
//        4004 "外链不存在" for another user's link or an unknown one.
//   POST /pda/{uid}/out_chain {"chain_title", "file_ids": "a,b", "folder_ids": "c", "chain_code",
//        "expire_type": 1 (permanent) | 2 (thirty days), "note"} -> {"remote_id": "13"}.
//        4000 a code that is not four letters a-z, another expire_type, no items; 4003 an item
//        that is not on the caller's own disk.
//   PUT /pda/{uid}/out_chain/{id} {"type": 0, "chain_code"} a new code | {"type": 1} thirty days
//        more (from now when the link has expired; a permanent link stays permanent);
//   DELETE /pda/{uid}/out_chain/{id}: both -> {"has_next_page": the caller has more than ten links}.
// The public page, no signature: "chain_url" is http://HOST/s/{token}.
//   GET /s/{token} -> a form asking for the code; POST /s/{token} (code=abcd, form encoded) and
//   GET /s/{token}/{code} -> the link's title and items (a visit); .../folder/{id} -> what a
//   linked folder holds there; .../file/{id} -> the file's bytes. HTTP 403 for a wrong code,
//   404 for an unknown, deleted or expired link and for anything outside the link.
//   Ten wrong codes in a row from one client address pause the link for that address: for a
//   minute, each further pause twice the last (at most an hour), every code it sends is refused
//   with 403; other addresses keep their own counts, so a guesser does not lock out the link's
//   rightful users. The right code clears that address's count and pause length. Counts live in
//   memory (per link by token, and client address).
// Admin (loopback only, see AdminEndpoints):
//   /admin/out_chain {user_id, count? (1), title? ("链接1".."链接N"), file_ids?, folder_ids?,
//                     chain_code? ("abcd"), expire_type? (1), note?, chain_url?, expired?}
//                    -> {"ids": ["12", ...]}: links made without any check; chain_url replaces
//                    the address the detail hands out
//   /admin/out_chain/expire {id}: the link expired a second ago
//   /admin/out_chain/clear {user_id}: the user's links are gone
//   /admin/out_chain/count {user_id} -> {"count": n}
class OutChainEndpoints
{
public:
    explicit OutChainEndpoints(DevServerContext &context);
    void registerRoutes(DevRouter &router);

    // The text a listing shows for the link's validity at that time.
    static QString statusText(const DevOutChain &link, const QDateTime &now);

private:
    void list(DevCall &call);
    void detail(DevCall &call);
    void create(DevCall &call);
    void change(DevCall &call);
    void remove(DevCall &call);
    void publicForm(DevCall &call);
    void publicListing(DevCall &call, const QString &code);
    void publicFolder(DevCall &call);
    void publicFile(DevCall &call);
    void adminCreate(DevCall &call);
    void adminExpire(DevCall &call);
    void adminClear(DevCall &call);
    void adminCount(DevCall &call);

    // The caller's link named by the path; invalid (and the call failed) otherwise.
    DevOutChain ownLink(DevCall &call);
    // The link named by the public path when it is usable with the code; invalid (and the
    // refusal set) otherwise. Counts the caller's wrong codes and pauses the link for the
    // caller's address after too many.
    DevOutChain openLink(DevCall &call, const QString &code);
    bool isExpired(const DevOutChain &link) const;
    // Whether the folder (isFolder) or file lies inside the link: a linked item or below a linked folder.
    bool reachable(const DevOutChain &link, qint64 id, bool isFolder);

    // Wrong codes sent in a row to one link from one address, and the pauses they earned.
    struct CodeGuesses
    {
        int wrongInRow = 0;
        int pauses = 0;
        QDateTime pausedUntil;
    };

    DevServerContext &_context;
    std::mutex _guessMutex;
    // By token (ids may be used again, tokens are not) and client address.
    QHash<QPair<QString, QString>, CodeGuesses> _guesses;
};
