#pragma once

#include <QString>

// Folders of the checkout that tests read fixtures from, and the programs they start. They are compiled into this one
// file only, so the other test sources stay the same in every checkout and their compiler
// cache entries are shared between clones.
QString gTestSourceDir();
// The reference data of tests/data (known answers computed outside this project).
QString gTestDataFile(const QString &name);
// The programs the server fixtures start.
QString gTestDevServerBinary();
QString gTestMosquittoBinary();
// The client itself, for tests that start it as a user would.
QString gTestClientBinary();
// The chat client of the end-to-end chat tests (ChatPeerProcess); empty in a build without the chat.
QString gTestChatPeerBinary();
