#pragma once

#include "SessionFixture.h"

#include <QStringList>
#include <QVariantMap>

#include <memory>

class CircleDiskDialog;
class QWidget;
class TitleBar;

// The main window under test: the demo account signed in against a devserver of its own, the
// window built through the window registry the way the root window builds it, and what its
// tests read from it (rows, breadcrumb, loading overlay).
class MainWindowTestKit
{
public:
    MainWindowTestKit();

    // Starts the devserver and signs the demo account in; once per test executable.
    bool signIn();
    SessionFixture &fixture() { return _fixture; }
    DevServerProcess &server() { return _fixture.server(); }

    // A new main window given the arguments, shown (not run), not yet done loading.
    std::unique_ptr<CircleDiskDialog> open(const QVariantMap &arguments = {{QStringLiteral("page"),
                                                                             QStringLiteral("cloudDisk")}});

    // open() and waitForListing(); null when the first listing failed.
    std::unique_ptr<CircleDiskDialog> openLoaded();

    // Waits until the window shows a disk and the folder listing it started has finished (or
    // failed).
    static bool waitForListing(CircleDiskDialog &window);
    // Opens the folder of that name among the rows shown, the way opening an item does, and
    // waits for its listing.
    static bool enterFolder(CircleDiskDialog &window, const QString &name);
    // Drops a local file or folder on the file list as the user does: its ghost flies, then it
    // uploads into the folder shown. False when the flight did not land in time.
    static bool dropOnList(CircleDiskDialog &window, const QString &path);

    // The login's sync engine back to a finished run, the server's faults gone; false when
    // there is no engine or the run did not finish in time.
    bool settleSyncEngine(int timeoutMs = 60000);

    static QStringList rowNames(const CircleDiskDialog &window);
    static QStringList breadcrumb(const CircleDiskDialog &window);
    static QWidget *loadingOverlay(const CircleDiskDialog &window);
    static TitleBar *titleBar(const CircleDiskDialog &window);

private:
    SessionFixture _fixture;
};
