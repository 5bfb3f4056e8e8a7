#pragma once
// The Windows SDK's EventToken.h, which WebView2.h includes and mingw-w64 does
// not ship: the token an add_* registration hands back.

typedef struct EventRegistrationToken {
    __int64 value;
} EventRegistrationToken;
