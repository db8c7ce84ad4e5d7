#pragma once

// Shared by the resource script and the code that loads the resources.
#define IDI_ZORNIVEX 1
#define IDR_SEND_PICTURE 101
#define IDR_BACKGROUND_PICTURE 102
