#pragma once

// Registers the disk windows' compiled-in pictures (version history, preview, activity feed);
// later calls do nothing. Every form and dialog of this library that shows one calls it first.
void gAppInitDiskPictures();
