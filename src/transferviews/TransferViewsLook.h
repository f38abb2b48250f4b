#pragma once

// Registers the transfer and sync lists' compiled-in pictures; later calls do nothing. Every
// model, delegate and dialog of these lists that shows a picture calls it first.
void gAppInitTransferViewPictures();
