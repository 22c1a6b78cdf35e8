/*
 * A plug-in for the tests. It writes every call it receives as one line to
 * the file named by PN_SAMPLE_PLUGIN_TRACE, and answers a device's command
 * through each of its callbacks; the command "wait forever" never returns,
 * as a plug-in stuck in a call. Built once more without its Version export.
 */
#include "server/core/PnPluginApi.h"

#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* The host's callbacks, each null until its Register function has stored it. Ready and ClientEvent
   call them without a check, so the host has to register all five before it calls Ready or passes
   on a device's command. */
static PnSetVariableFn setVariable;
static PnSendDataFn sendData;
static PnSendObjectFn sendObject;
static PnLogFn logText;
static PnSendTextFn sendText;

/* One write per line with O_APPEND, so lines from several threads never mix. */
static void trace(const char *format, ...)
{
    const char *path = getenv("PN_SAMPLE_PLUGIN_TRACE");
    char line[4096];
    va_list args;
    int n;
    int fd;
    /* Without the variable the plug-in works as usual and leaves no trace. The variable is read at
       each call, so a new path takes effect with the next line. */
    if (!path)
        return;
    va_start(args, format);
    n = vsnprintf(line, sizeof line - 1, format, args);
    va_end(args);
    if (n < 0)
        return;
    /* vsnprintf returns the length the whole text would have had, not what fitted. Given 4095
       bytes it stores at most 4094 characters and the null, so a longer text is cut to n = 4094;
       the line feed then takes the null's place and 4095 bytes are written. */
    if (n > (int)sizeof line - 2)
        n = (int)sizeof line - 2;
    line[n++] = '\n';
    fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    if (write(fd, line, (size_t)n) != n) {
        /* nothing to do: the test sees the line missing */
    }
    close(fd);
}

static const char *GetName(PnPluginObject *self)
{
    (void)self;
    trace("GetName");
    return "Sample";
}

static void RegisterSetVariable(PnPluginObject *self, PnSetVariableFn callback)
{
    (void)self;
    trace("RegisterSetVariable");
    setVariable = callback;
}

static void RegisterSendData(PnPluginObject *self, PnSendDataFn callback)
{
    (void)self;
    trace("RegisterSendData");
    sendData = callback;
}

static void RegisterSendObject(PnPluginObject *self, PnSendObjectFn callback)
{
    (void)self;
    trace("RegisterSendObject");
    sendObject = callback;
}

static void RegisterLog(PnPluginObject *self, PnLogFn callback)
{
    (void)self;
    trace("RegisterLog");
    logText = callback;
}

static void RegisterSendText(PnPluginObject *self, PnSendTextFn callback)
{
    (void)self;
    trace("RegisterSendText");
    sendText = callback;
}

static void Ready(PnPluginObject *self)
{
    (void)self;
    trace("Ready");
    logText("sample ready");
    setVariable("plugin_ready", "yes");
}

static void UiReady(PnPluginObject *self, const char *clientId, const char *uiName, int a, int b, int c)
{
    (void)self;
    trace("UiReady %s %s %d %d %d", clientId, uiName, a, b, c);
}

static void UiExit(PnPluginObject *self, const char *clientId, const char *uiName)
{
    (void)self;
    trace("UiExit %s %s", clientId, uiName);
}

static void ClientStatus(PnPluginObject *self, const char *clientId, const char *name, const char *status, int code)
{
    (void)self;
    trace("ClientStatus %s %s %s %d", clientId, name, status, code);
}

static void ClientEvent(PnPluginObject *self, const char *clientId, int code, const char *name, const char *param1,
                        const char *param2, const char *data)
{
    (void)self;
    trace("ClientEvent %s %d %s|%s|%s|%s", clientId, code, name, param1, param2, data);
    /* The call is already traced at this point, so a test can see that it arrived before it hangs. */
    if (code == PN_CLIENT_COMMAND && strcmp(data, "wait forever") == 0) {
        for (;;)
            sleep(1);
    }
    /* One command uses four callbacks, with the device's text going through three of them; the
       object's "YQ.." is base64 for "a" with the URL pads. */
    if (code == PN_CLIENT_COMMAND) {
        setVariable("plugin_echo", data);
        sendText(clientId, data);
        sendData("", data);
        sendObject(clientId, "canvas1", "YQ..");
    }
}

/* Filled by position, so the order here has to match the struct in the API header. The NULL
   entries are slots this plug-in does not implement. */
static const PnPluginVtable vtable = {
    NULL, NULL, GetName, RegisterSetVariable, RegisterSendData, RegisterSendObject, RegisterLog, RegisterSendText,
    Ready, UiReady, UiExit, NULL, ClientStatus, ClientEvent,
};

/* The one live object: CreatePlugin sets it and DestroyPlugin frees it, so the two calls belong in
   pairs. */
static PnPluginObject *object;

#ifndef SAMPLE_WITHOUT_VERSION
const char *Version(void)
{
    trace("Version");
    return "1";
}
#endif

PnPluginObject *CreatePlugin(void)
{
    trace("CreatePlugin");
    object = malloc(sizeof *object);
    /* When memory runs out the host gets null instead of an object. */
    if (object)
        object->vtable = &vtable;
    return object;
}

void DestroyPlugin(void)
{
    trace("DestroyPlugin");
    free(object);
    /* Cleared so that a second call frees null, which does nothing. */
    object = NULL;
}
