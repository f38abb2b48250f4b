#pragma once

class DevCall;
class DevServerStore;

// The thumbnail of an image file, asked on the download path by its size:
//   GET /pda/{uid}/fcommon/{rid}/download?type=1|2&size=WxH&circle_id=C
//   -> a W x H PNG (220 x 220 when the size cannot be read): the file's current version
//      scaled to fit, centred on a transparent square; type 2 names the circle whose disk
//      holds the file. A file that is not an image, or one the user may not preview, is
//      refused with a JSON error (4000, 4004).
class ThumbnailReply
{
public:
    static bool isAsked(const DevCall &call);
    static void answer(DevServerStore &store, DevCall &call);
};
