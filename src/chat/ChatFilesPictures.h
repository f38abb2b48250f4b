#pragma once

// Makes the chat files' pictures available (resources/chatfiles.qrc: the upload popup's
// background, its remove button, the upload rows' pause and start buttons) together with the
// pictures of other libraries they show (the progress chunk, the sync disk); call it before
// the first of them is loaded. Calling it again costs nothing.
void gAppInitChatFilesPictures();
