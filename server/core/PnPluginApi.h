/*
 * The interface between PnServer and its plug-ins. Plain C, so a plug-in
 * can be written in any language that builds a shared library with C
 * linkage; this one header is all a plug-in author needs.
 *
 * A plug-in is a folder inside the server's plug-in folder holding
 * "manifest.cfg" and the library it names:
 *
 *     { "Name": "Clock", "Version": "1.0", "Author": "...", "URL": "...",
 *       "Description": "...", "File": "libclock.so", "Iconfile": 0 }
 *
 * "File" is a path relative to the plug-in's folder and must stay inside
 * it. The server loads the library, then calls, in this order and never
 * otherwise:
 *
 *     1. Version()                      2. CreatePlugin()
 *     3. GetName()                      4. the five Register... slots
 *        (SetVariable, SendData, Log, SendObject, SendText)
 *     5. Ready()                        6. any number of the event slots
 *     7. DestroyPlugin()                8. the library is unloaded
 *
 * Steps 3 to 6 happen only when CreatePlugin returned an object. A plug-in
 * that fails to load goes straight to steps 7 and 8.
 *
 * Text: every text in both directions is a NUL-terminated UTF-8 string.
 * Texts the server passes are never NULL (an empty text is ""), belong to
 * the server and are valid only during the call: copy what you keep.
 * Texts a plug-in returns (Version, GetName) stay the plug-in's; the server
 * copies them at once and never frees them. Text that is not valid UTF-8
 * is read as Windows-1252.
 *
 * Threads: the server calls Version, CreatePlugin, the registrations,
 * Ready and DestroyPlugin on its main thread. The event slots (UiReady,
 * UiExit, ClientStatus, ClientEvent) are called on the thread of the device
 * connection that caused them: several may run at once, for the same
 * plug-in, also while the main thread is in none of the plug-in's code.
 * The server never calls DestroyPlugin while an event slot is running.
 *
 * The callbacks may be called from any thread, at any time between their
 * registration and the return of DestroyPlugin, including from inside the
 * server's own calls. They copy what they are given, never block on the
 * server's main thread, and return nothing. Every thread the plug-in
 * started must have ended when DestroyPlugin returns: after that the
 * library's code is unloaded, and callbacks are ignored.
 */
#ifndef PANELON_PLUGIN_API_H
#define PANELON_PLUGIN_API_H

#ifdef __cplusplus
extern "C" {
#endif

/* Event codes of the ClientEvent slot. 109 is not used. */
enum {
    PN_CLIENT_KEYDOWN = 100,     /* name, key text, param2, data */
    PN_CLIENT_KEYUP = 101,       /* name, key text, param2, data */
    PN_CLIENT_MOUSEDOWN = 102,   /* name, param1, param2, "" */
    PN_CLIENT_MOUSEMOVE = 103,   /* name, param1, param2, "" */
    PN_CLIENT_MOUSEUP = 104,     /* name, param1, param2, "" */
    PN_CLIENT_COMMAND = 105,     /* "", "", "", the device's command text */
    PN_CLIENT_VALUE = 106,       /* name, variable name, value, "" */
    PN_CLIENT_OBJECT_DATA = 107, /* object name, width, height (decimal), the object's JSON */
    PN_CLIENT_SENSOR = 108,      /* name, param1, param2, "" */
    PN_CLIENT_KEYPRESS = 110     /* name, key text, param2, data */
};

/* Status code of ClientStatus when a device has logged in ("Connected"). */
enum { PN_STATUS_CONNECTED = 100 };

/* Sets a server variable; the devices get it with the next variables
 * broadcast (within 100 ms). An empty value removes a pending variable. */
typedef void (*PnSetVariableFn)(const char *name, const char *value);
/* Sends a command text to one device by its client id, or to every
 * logged-in device when clientId is "". */
typedef void (*PnSendDataFn)(const char *clientId, const char *text);
/* Sends data to the plug-in canvas called name on one device, or on every
 * logged-in device when clientId is "". data is base64, standard or
 * URL-safe alphabet, without line breaks; what it decodes to must be
 * text. Invalid base64 is logged and nothing is sent. */
typedef void (*PnSendObjectFn)(const char *clientId, const char *name, const char *data);
/* Writes "##: " and the text to the server log as an information line. */
typedef void (*PnLogFn)(const char *text);
/* Sends a plug-in text message to one device, or to every logged-in
 * device when clientId is "". */
typedef void (*PnSendTextFn)(const char *clientId, const char *text);

typedef struct PnPluginObject PnPluginObject;

/* The plug-in object's table of operations. The server calls each by its
 * position (slot), passing the object first; the slot numbers are the
 * interface, so the reserved slots keep their places. Under the Itanium
 * C++ ABI (GCC, Clang) this is also the table of a class whose first
 * virtual member is its destructor (slots 0 and 1) followed by virtual
 * functions in this order. */
typedef struct PnPluginVtable {
    void *Reserved0; /* slot 0: never called */
    void *Reserved1; /* slot 1: never called */
    /* slot 2: the plug-in's name, logged at load. */
    const char *(*GetName)(PnPluginObject *self);
    /* slots 3 to 7: each called once, before Ready, with the callback to keep. */
    void (*RegisterSetVariable)(PnPluginObject *self, PnSetVariableFn callback);
    void (*RegisterSendData)(PnPluginObject *self, PnSendDataFn callback);
    void (*RegisterSendObject)(PnPluginObject *self, PnSendObjectFn callback);
    void (*RegisterLog)(PnPluginObject *self, PnLogFn callback);
    void (*RegisterSendText)(PnPluginObject *self, PnSendTextFn callback);
    /* slot 8: once, after the registrations; the plug-in may start work. */
    void (*Ready)(PnPluginObject *self);
    /* slot 9: a device shows the panel uiName. a, b and c are 0. */
    void (*UiReady)(PnPluginObject *self, const char *clientId, const char *uiName, int a, int b, int c);
    /* slot 10: a device left the panel uiName. */
    void (*UiExit)(PnPluginObject *self, const char *clientId, const char *uiName);
    void *Reserved11; /* slot 11: never called */
    /* slot 12: a device's state changed: its name, "Connected" and PN_STATUS_CONNECTED at login. */
    void (*ClientStatus)(PnPluginObject *self, const char *clientId, const char *name, const char *status, int code);
    /* slot 13: something happened on a device; see the PN_CLIENT_ codes for the texts. */
    void (*ClientEvent)(PnPluginObject *self, const char *clientId, int code, const char *name, const char *param1,
                        const char *param2, const char *data);
} PnPluginVtable;

/* The first word of a plug-in object points to its table. The object is
 * the plug-in's: only DestroyPlugin ends it. */
struct PnPluginObject {
    const PnPluginVtable *vtable;
};

/* The three exports, looked up by these exact names (C linkage, default
 * visibility). Version and CreatePlugin are required; DestroyPlugin is
 * called when present. */
typedef const char *(*PnVersionFn)(void);          /* the plug-in protocol version text, logged */
typedef PnPluginObject *(*PnCreatePluginFn)(void); /* once; NULL: the plug-in stays listed but idle */
typedef void (*PnDestroyPluginFn)(void);           /* once; destroy the object and end every thread */

#ifdef __cplusplus
}
#endif

#endif /* PANELON_PLUGIN_API_H */
