#pragma once

#include "DevBoxMessageRecords.h"
#include "DevDiskRecords.h"
#include "DevDynamicRecords.h"
#include "DevFileRecords.h"
#include "DevHistoryRecords.h"
#include "DevRecords.h"
#include "DevShareRecords.h"
#include "DevOutChainRecords.h"
#include "DevSyncRecords.h"
#include "SqlStatementCache.h"
#include "DbCheckpointer.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QVariantList>

#include <functional>
#include <mutex>
#include <optional>

class SqlStatement;
struct sqlite3;

// The devserver's state: one SQLite file in the data folder, so everything survives a
// restart, also a kill of the server. Every method may be called from any request thread:
// one connection serves them all, one call at a time, and a change of several statements
// runs as one transaction (transaction()) that no other thread's statement interleaves.
// Statements take microseconds, since a commit does not wait for the disk (write-ahead
// log with synchronous=NORMAL, checkpoints on a thread of their own), so connections per
// thread would gain little: SQLite takes one writer at a time anyway.
// Passwords are kept as salted SHA-256 digests, never in the clear.
class DevServerStore
{
public:
    DevServerStore();
    ~DevServerStore();
    DevServerStore(const DevServerStore &) = delete;
    DevServerStore &operator=(const DevServerStore &) = delete;

    // Opens (creating when missing) the database and its tables.
    bool open(const QString &filePath, QString *error = nullptr);
    bool hasAccounts();

    // Runs work inside one transaction; rolled back when work returns false.
    bool transaction(const std::function<bool()> &work);

    // Accounts and users.
    DevAccount findAccount(const QString &username);
    bool checkPassword(qint64 accountId, const QString &password);
    bool setPassword(qint64 accountId, const QString &password);
    // Creates the account, or sets the password of an existing one; returns its id (0 on error).
    qint64 addOrUpdateAccount(const QString &username, const QString &password);
    // Adds a user (and its company when missing, and its personal disk's root folder);
    // returns the user id, 0 with an error text when the id is taken or the account has a
    // user in that company already.
    qint64 addUser(qint64 accountId, const DevUserSpec &wanted, QString *error = nullptr);
    bool ensureCompany(qint64 id, const QString &name, const QString &servicePhone = QString(),
                       const QString &serviceQq = QString(), const QString &serviceMail = QString());
    QList<DevUser> usersOfAccount(qint64 accountId);
    DevUser user(qint64 userId);
    bool isFriend(qint64 userId, qint64 otherId);
    bool addFriend(qint64 userId, qint64 otherId);
    // Implemented with the discussions (DevServerStoreDiscussions.cpp): both are the chat page's changes.
    bool removeFriend(qint64 userId, qint64 otherId);

    // Session records.
    bool addLoginLog(qint64 userId, const QString &companyId, const QString &remoteAddress);
    // Rows of the login log of one user, oldest first: maps with "company_id", "remote_addr", "login_time".
    QVariantList loginLog(qint64 userId);
    // Activity records (DevServerStoreDynamic.cpp). A record without an object is company-wide.
    qint64 addDynamic(qint64 companyId, qint64 circleId, qint64 userId, const QString &content);
    // createTime empty: now.
    qint64 addDynamic(qint64 companyId, qint64 circleId, qint64 userId, const QString &content,
                      const DevDynamicObject &object, const QString &createTime = QString());
    // What userId did with the object, in the circle's feed (circleId > 0) or as a share for
    // object.targetUserId: "content" is the verb, a space and the object's name.
    qint64 addActivity(qint64 circleId, qint64 userId, const QString &verb, const DevDynamicObject &object);
    // The records userId sees newer than firstId (-1: all).
    int newerDynamicCount(qint64 userId, qint64 firstId);
    // The records userId sees older than beforeId (-1: from the newest), newest first, at most limit.
    QList<DevDynamic> dynamicPage(qint64 userId, qint64 beforeId, int limit);
    // The share records others made for userId whose share still stands, older than the record
    // beforeId (-1: from the newest), newest share first, at most limit.
    QList<DevDynamic> sharePage(qint64 userId, qint64 beforeId, int limit);
    qint64 addBoxMessage(qint64 userId, qint64 fromUserId, int type, const QString &content);
    // Marks the unread box messages of one sender (or of all when fromUserId is -1) read;
    // returns how many were marked.
    int markBoxMessagesRead(qint64 userId, qint64 fromUserId);

    // Message boxes (DevServerStoreBoxMessages.cpp).
    qint64 addDiscussion(const DevDiscussion &discussion);
    DevDiscussion discussion(qint64 discussionId);
    // A message to userId from fromUserId, in the discussion when discussionId > 0, else
    // one-to-one; createTime empty: now.
    qint64 addBoxMessage(qint64 userId, qint64 fromUserId, qint64 discussionId, const QString &content,
                         const QString &createTime);
    // The boxes of one-to-one chats, or of discussions, that hold unread messages, oldest first.
    QList<DevMessageBox> unreadMessageBoxes(qint64 userId, bool discussions);
    // Marks that chat's messages read; returns how many were marked.
    int markChatRead(qint64 userId, qint64 otherUserId, qint64 discussionId);

    // Conversations (DevServerStoreChat.cpp): every reader, the sender too, has his own rows.
    // A member who left stays recorded as such.
    bool setDiscussionMember(qint64 discussionId, qint64 userId, bool left);
    DevMembership discussionMembership(qint64 discussionId, qint64 userId);
    QList<qint64> presentMembers(qint64 discussionId);
    bool setDiscussionClosed(qint64 discussionId, bool closed);
    // Stores the message for its recipients (the partner, or every present member but the
    // sender) and for the sender; the sender's row id, 0 on error. recipients: who got it.
    qint64 addChatMessage(const DevChatPost &post, QList<qint64> *recipients = nullptr);
    // The sender's row of an earlier post with the same record id; 0 when none.
    qint64 storedChatRecord(const DevChatPost &post);
    // The reader's rows older than his row beforeId (-1: from the newest), newest first, at most limit.
    QList<DevBoxMessage> conversationBefore(qint64 readerId, qint64 partnerId, qint64 discussionId, qint64 beforeId,
                                            int limit);
    // The newest limit of the reader's rows newer than his row afterId (-1: all), oldest first.
    QList<DevBoxMessage> conversationAfter(qint64 readerId, qint64 partnerId, qint64 discussionId, qint64 afterId,
                                           int limit);
    QList<DevChatAttachment> chatAttachments(qint64 rowId);
    // The oldest discussion of that name in the company; 0 when none.
    qint64 discussionNamed(qint64 companyId, const QString &name);
    // Gives toReaderId read copies of the oldest limit messages fromReaderId holds in the discussion.
    bool copyDiscussionHistory(qint64 discussionId, qint64 fromReaderId, qint64 toReaderId, int limit);
    // Whether a message another user sent him carries that very item (his own sent rows do
    // not count); withDefaultCodes: one whose codes for it were not set for him.
    bool conversationCarries(qint64 userId, qint64 itemId, bool isFolder, bool withDefaultCodes = false);
    // Sets the reader's permission codes for the item on his row messageId, or on every row of
    // his that carries it (messageId 0); no codes: the defaults again. How many attachments changed.
    int setChatAttachmentCodes(qint64 readerId, qint64 itemId, bool isFolder, qint64 messageId,
                               const std::optional<QStringList> &codes);
    // The codes set for the reader on any of his rows carrying the item (defaults left out).
    QStringList chatCodesSetOn(qint64 readerId, qint64 itemId, bool isFolder);
    // The reader's one-to-one partners, the latest conversation first, at most limit.
    QList<DevChatPartner> recentChatPartners(qint64 readerId, int limit);

    // Discussions as their members run them (DevServerStoreDiscussions.cpp).
    // The open discussions the user is a present member of whose name holds keyword (letter
    // case ignored; empty: every one), with ids below beforeId (0: from the newest), newest
    // first, at most limit; each with the user's unread messages in it.
    QList<DevDiscussionRow> discussionsOf(qint64 userId, const QString &keyword, qint64 beforeId, int limit);
    // The present members, the owner first, then by id.
    QList<DevColleague> discussionMembers(qint64 discussionId);
    bool renameDiscussion(qint64 discussionId, const QString &name);
    bool setDiscussionOwner(qint64 discussionId, qint64 ownerId);

    // Chat histories (DevServerStoreHistory.cpp). Rows are ordered by (create_time, id), so
    // messages of the same second keep one order. Every page comes newest first.
    // At most limit rows of the filter: the newest, the nearest older or newer than the
    // reader's row anchorId (an anchor he does not hold gives none), or the oldest.
    QList<DevBoxMessage> historyPage(const DevHistoryFilter &filter, DevHistoryGo go, qint64 anchorId, int limit);
    // The reader's row anchorId of the conversation with up to before older and after newer
    // rows of the filter; empty when the anchor is not his row of that conversation.
    QList<DevBoxMessage> historyAround(const DevHistoryFilter &filter, qint64 anchorId, int before, int after);
    // The oldest row of the filter; 0 when it matches nothing.
    qint64 historyOldestId(const DevHistoryFilter &filter);
    // The reader's newest rows of the conversation that carry an item still there, at most limit.
    QList<DevBoxMessage> historyWithAttachments(qint64 readerId, qint64 partnerId, qint64 discussionId, int limit);

    // Personal disk.
    qint64 addFolder(qint64 ownerId, qint64 parentId, const QString &name);
    // A new file with its first version (the content is stored as a content file).
    qint64 addFile(qint64 folderId, const QString &name, const QByteArray &content);
    DevFolder folder(qint64 folderId);
    // A folder below parentId on the same disk (the parent's owner or circle); the name is
    // stored as given (the admin path seeds names a client must refuse).
    qint64 addSubfolder(qint64 parentId, const QString &name);
    // The folder and every folder below it, each after its parent.
    QList<DevFolder> folderTree(qint64 rootId);
    // The files in that folder and below it that have a version (uploads under way are not
    // listed), oldest first.
    QList<DevFile> filesBelow(qint64 rootId);
    // The sub-folder of that name; invalid when there is none.
    DevFolder childFolder(qint64 parentId, const QString &name);
    DevFile file(qint64 fileId);
    // The file of that name in the folder (also one whose first upload is under way).
    DevFile fileInFolder(qint64 folderId, const QString &name);
    // A file row without a version yet, so that its upload has an id to name.
    qint64 createFile(qint64 folderId, const QString &name);
    // Makes content md5 the file's next version; returns its number, 0 on error. Earlier
    // versions are kept. editorId sent the version: the file's last editor (its maker too,
    // for a new file); 0 (the admin path) keeps the editor recorded before, or the disk's owner.
    int addFileVersion(qint64 fileId, qint64 size, const QString &md5, qint64 editorId = 0);
    // version 0: the current one.
    DevFileVersion fileVersion(qint64 fileId, int version);
    QList<DevFileVersion> fileVersions(qint64 fileId);
    // Forgets one earlier version (never the current one) and raises the sync revision of
    // the disk's owner. Its content stays in the content store: other versions, other files
    // and entries of the recycle bins may name the same content.
    bool removeFileVersion(qint64 fileId, int version);

    // File contents, one file per distinct content under the data folder, named by MD5.
    QString contentPath(const QString &md5) const;
    bool hasContent(const QString &md5, qint64 size) const;
    // Moves a verified file into the content store (by rename).
    bool adoptContent(const QString &path, const QString &md5);

    // Uploads under way.
    DevUpload upload(qint64 uploadId);
    DevUpload findUpload(qint64 userId, qint64 fileId, const QString &md5, qint64 size);
    qint64 addUpload(const DevUpload &upload);
    // An upload of the file is under way by another user, or by the other kind of upload
    // (a sync client's beside the user's own).
    bool hasUploadByAnother(qint64 fileId, qint64 userId, bool fromSync);
    // Block number -> bytes of it received.
    QMap<int, qint64> uploadedBlocks(qint64 uploadId);
    bool setBlockUploaded(qint64 uploadId, int block, qint64 uploaded);
    // Forgets the blocks received (after a failed check); the part file is emptied.
    bool clearUploadBlocks(qint64 uploadId);
    bool removeUpload(qint64 uploadId);
    QString uploadPartPath(qint64 uploadId) const;

    // Circles: a circle disk (its root folder belongs to no user) and its members.
    // type: 0 an organisation circle, 1 a group circle.
    qint64 addCircle(qint64 companyId, const QString &name, const QList<DevCircleMember> &members, int type = 0);
    DevCircle circle(qint64 circleId);
    bool isCircleMember(qint64 circleId, qint64 userId);
    // The member's permission; none when the user is not a member.
    std::optional<DevCirclePermission> circlePermission(qint64 circleId, qint64 userId);
    // The member with his permission and rights; none when the user is not a member.
    std::optional<DevCircleMember> circleMember(qint64 circleId, qint64 userId);
    // The circles of that type the user is a member of, oldest first.
    QList<DevCircle> circlesOfUser(qint64 userId, int type);
    // Folders shared with another user; a share covers everything below the folder.
    bool shareFolder(qint64 folderId, qint64 userId);
    bool isFolderSharedWith(qint64 folderId, qint64 userId);

    // Departments and shares (DevServerStoreShares.cpp). Department ids are given by the
    // caller when id > 0; colleagues are the usable (unlocked) users, each by id.
    qint64 addDepartment(qint64 companyId, qint64 parentId, const QString &name, qint64 id = 0);
    DevDepartment department(qint64 id);
    // The departments right under parentId (0: the company's top), by id.
    QList<DevDepartment> departmentsUnder(qint64 companyId, qint64 parentId);
    bool setUserDepartment(qint64 userId, qint64 departmentId);
    // The colleagues sitting right in the department (0: right under the company).
    QList<DevColleague> usersInDepartment(qint64 companyId, qint64 departmentId);
    // The ids of the colleagues in the department and every department below it (0: the whole company).
    QList<qint64> usersBelowDepartment(qint64 companyId, qint64 departmentId);
    // The user's friends with ids above afterId, at most limit.
    QList<DevColleague> friendsOf(qint64 userId, qint64 afterId, int limit);
    // Colleagues or departments whose name holds key (letter case ignored), at most limit.
    QList<DevColleague> searchUsers(qint64 companyId, const QString &key, int limit);
    QList<DevDepartment> searchDepartments(qint64 companyId, const QString &key, int limit);
    // The circle's members with ids above afterId, at most limit.
    QList<DevColleague> circleMembers(qint64 circleId, qint64 afterId, int limit);
    // Shares the file or folder with the user (kept when it is shared already); a folder's
    // share covers everything below it. shareTime empty: now.
    bool shareItem(qint64 itemId, bool isFolder, qint64 userId, qint64 sharerId, const QString &shareTime = QString());
    // Withdraws the item's share from those users; the rows removed, -1 on error.
    int withdrawShare(qint64 itemId, bool isFolder, const QList<qint64> &userIds);
    bool isFileSharedWith(qint64 fileId, qint64 userId);
    // Every user the item is shared with, by user id.
    QList<DevItemShare> sharesOf(qint64 itemId);

    // The share pages (DevServerStoreSharePages.cpp); the lists leave out shares of items that are gone.
    // The colleagues who shared with the user, the latest share first (ties by id).
    QList<DevSharer> sharersOf(qint64 userId);
    // The items the sharer shared, by id, once each: userId 0 and the latest time it was shared.
    QList<DevItemShare> sharesMadeBy(qint64 sharerId);
    // What the sharer shared with the user, by item id.
    QList<DevItemShare> sharesFromTo(qint64 sharerId, qint64 userId);
    // Whether the folder, or one above it, reached the user from the sharer: shared by him, or
    // carried by a chat message of his that the user holds.
    bool receivedFrom(qint64 userId, qint64 sharerId, qint64 folderId);
    // The top-level folders of the user's own disk (his sync disk's root among them), by id.
    QList<DevFolder> personalTops(qint64 userId);

    // External links (DevServerStoreOutChain.cpp); a link's items are kept with it.
    qint64 addOutChain(const DevOutChain &link, const QList<DevOutChainItem> &items);
    DevOutChain outChain(qint64 id);
    DevOutChain outChainByToken(const QString &token);
    // The user's links with ids below beforeId (0: from the newest), newest first, at most limit.
    QList<DevOutChain> outChains(qint64 userId, qint64 beforeId, int limit);
    int outChainCount(qint64 userId);
    QList<DevOutChainItem> outChainItems(qint64 id);
    bool setOutChainCode(qint64 id, const QString &code);
    // expireAt empty: the link never expires.
    bool setOutChainExpiry(qint64 id, int expireType, const QString &expireAt);
    bool countOutChainVisit(qint64 id);
    bool removeOutChain(qint64 id);
    bool clearOutChains(qint64 userId);

    // Server settings, kept as text.
    QString setting(const QString &key, const QString &defaultValue = QString());
    bool setSetting(const QString &key, const QString &value);

    // The sync disk (the personal disk seen by the sync clients). Every change of a user's
    // disk, whatever path made it, is journalled under that user's next revision, so a client
    // asks for what changed since the revision it holds. Files count from their first version.
    qint64 syncRevision(qint64 userId);
    QList<DevSyncChange> syncChangesSince(qint64 userId, qint64 revision);
    // The user whose sync disk holds the folder; 0 when none does.
    qint64 syncDiskOwnerOf(qint64 folderId);
    DevSyncItem syncItem(bool isFolder, qint64 id);
    // The items of one kind that changes since revision name, by id, read in one statement;
    // those gone since are not there.
    QHash<qint64, DevSyncItem> syncItemsChangedSince(qint64 userId, qint64 revision, bool isFolder);
    QList<DevSyncItem> syncChildren(qint64 folderId);
    // A new name and/or parent folder.
    bool updateFolder(qint64 folderId, qint64 parentId, const QString &name);
    bool updateFile(qint64 fileId, qint64 folderId, const QString &name);
    // The folder with everything below it; the file with its versions and uploads.
    bool removeFolder(qint64 folderId);
    bool removeFile(qint64 fileId);
    // Stores the content and makes it the file's next version; returns its number, 0 on error.
    int addFileContent(qint64 fileId, const QByteArray &content);
    bool setItemTime(bool isFolder, qint64 id, const QString &createTime);
    // Bytes of the current versions of the user's files.
    qint64 usedSpace(qint64 userId);

    // The cloud-disk page's view of the disks (DevServerStoreDisk.cpp).
    // The folders (then the files that have a version) right inside a folder, each by id.
    QList<DevDiskEntry> diskEntries(qint64 folderId);
    DevDiskEntry diskEntry(bool isFolder, qint64 id);
    // Whether the id names a folder (true) or a file (false), also once the item is gone
    // (in a bin, deleted for good); none for an id the server never gave.
    std::optional<bool> isFolderId(qint64 id);
    // The root folder of the disk the folder lies on; 0 when there is no such folder.
    qint64 diskRootOf(qint64 folderId);
    // The folder's names from its disk's top: "/a/b", "/" for the top itself.
    QString folderPath(qint64 folderId);
    // Records who changed the item (and made it, when made is set) and when.
    bool setItemEditor(bool isFolder, qint64 id, qint64 userId, bool made);
    // The last change's time as given ("yyyy-MM-dd hh:mm:ss"), for test set-up.
    bool setItemUpdateTime(bool isFolder, qint64 id, const QString &updateTime);
    // A name not taken by a folder or file in the folder: the name itself or name(1).ext, ...
    QString freeName(qint64 folderId, const QString &name);
    // A copy of the file's current version, or of the folder with everything below it,
    // made by userId in the target folder under name; the new item's id, 0 on error.
    qint64 copyFile(qint64 fileId, qint64 targetFolderId, const QString &name, qint64 userId);
    qint64 copyFolder(qint64 folderId, qint64 targetFolderId, const QString &name, qint64 userId);

    // Recycle bins: a deleted item leaves its disk (the sync journal records the deletion)
    // and is kept in the bin of that disk until it is restored or deleted for good. A file
    // whose first upload never completed is not kept. Returns the bin entry's id, 0 on error
    // (and for a discarded upload).
    qint64 moveToBin(bool isFolder, qint64 id, qint64 userId);
    QList<DevBinEntry> binEntries(qint64 diskId);
    DevBinEntry binEntry(qint64 entryId);
    // Puts the entry's items back with their ids into the folder they lay in, recreated when
    // it is gone, under a free name; the item's path on its disk, empty on error.
    QString restoreFromBin(qint64 entryId);
    // Forgets entries for good (their contents stay in the content store).
    bool purgeBinEntries(const QList<qint64> &entryIds);

private:
    // The next id free among users and discussions both: clients key recent chats by id alone.
    // 0 when it could not be read.
    qint64 nextChatPartyId();
    bool migrate(QString *error);
    bool addDiskRecords();
    bool rememberRemovedItemKinds();
    bool addDynamicObjects();
    bool addColumnIfMissing(const char *table, const char *column, const char *declaration);
    QVariantMap binPayload(bool isFolder, qint64 id);
    bool insertPayload(const QVariantMap &payload, qint64 topParentId, const QString &topName);
    bool moveContentsToFiles();
    bool addCirclesAndShares();
    bool startSyncJournal();
    bool journal(qint64 folderId, bool isFolder, qint64 itemId, const QString &action);
    bool addBoxMessageTables();
    bool shareItemIdsBetweenFilesAndFolders();
    bool addCirclePermissions();
    bool addLookupIndexes();
    bool addChatConversations();
    bool addSharesAndDepartments();
    // Runs q (selecting user ids) and looks each user up with his department.
    QList<DevColleague> colleagues(SqlStatement &q);
    // The rows of q selecting (item id, is_folder, user id, sharer id, share time).
    static QList<DevItemShare> itemShares(SqlStatement &q);
    // The rows of q selecting (id, from user id, content, create time, is_read): the current
    // row, or every row in the query's order or (oldestFirst) turned around.
    static DevBoxMessage boxMessage(SqlStatement &q);
    static QList<DevBoxMessage> boxMessages(SqlStatement &q, bool oldestFirst);
    bool addChatAttachmentRights();
    bool addOutChains();
    bool addSharePageIndexes();
    bool fillFolderCreators();
    bool recordUploadKinds();
    qint64 insertChatRow(qint64 readerId, const DevChatPost &post, const QString &createTime);
    bool storeContent(const QByteArray &content, QString *md5);
    int schemaVersion();
    bool execScript(const char *sql);
    qint64 lastInsertId() const;
    static QString now();

    std::recursive_mutex _mutex;
    sqlite3 *_db = nullptr;
    SqlStatementCache _statements;
    DbCheckpointer _checkpointer;
    QString _dataDir;
};
