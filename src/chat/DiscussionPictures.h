#pragma once

// Makes the pictures of resources/discussion.qrc (the card's default photo, the discussion
// list's create row, the owner's badge, the member tiles' add and remove pictures) available;
// call it before the first of them is loaded. Calling it again costs nothing.
void gAppInitDiscussionPictures();
