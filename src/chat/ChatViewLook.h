#pragma once

#include <QString>

// The message view's pictures (resources/chatview.qrc), registered once; the widgets that use
// them call this before their first use.
void gAppInitChatViewPictures();

// The progress line's style sheet: the success chunk picture, or the failure one.
QString gAppChatProgressStyleSheet(bool failed);
