#pragma once

#include "gdi_object.h"

// Decodes a GIF embedded in the program as RCDATA into a bitmap of its natural size. COM must be
// initialised on the calling thread. Empty when the resource is missing or cannot be decoded.
Bitmap loadPicture(int resourceId);
