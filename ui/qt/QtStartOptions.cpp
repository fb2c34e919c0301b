// What Qt takes from the command line, and whether it has a display to
// connect to, known before Qt is started: without one, Qt aborts.

#include <xcb/xcb.h>

#include <QDir>
#include <QLibraryInfo>
#include <string>
#include <vector>

#include "platform/Environment.h"
#include "platform/LocalSocket.h"
#include "ui/Toolkit.h"

namespace {

// Qt's own options (QGuiApplication, QApplication and the X11 platform's),
// with one dash or two, as Qt takes them.
constexpr const char* kOptionsWithValue[] = {
    "platform",        "platformpluginpath",
    "platformtheme",   "plugin",
    "qwindowgeometry", "geometry",
    "qwindowicon",     "qwindowtitle",
    "title",           "session",
    "display",         "name",
    "visual",          "style",
    "stylesheet",
};
constexpr const char* kFlags[] = {"reverse", "testability", "nograb", "dograb", "widgetcount"};
// Also as -name=value.
constexpr const char* kOptionsWithEquals[] = {"style", "stylesheet", "qmljsdebugger"};

// The option's name without its dashes; empty when it has none.
std::string OptionName(const std::string& argument) {
    if (argument.rfind("--", 0) == 0) return argument.substr(2);
    if (argument.rfind("-", 0) == 0) return argument.substr(1);
    return {};
}

// The value of the last "-name value" among the arguments; null when none.
const char* OptionValue(int argc, char** argv, const char* name) {
    const char* value = nullptr;
    for (int i = 1; i + 1 < argc; ++i)
        if (OptionName(argv[i]) == name) value = argv[i + 1];
    return value;
}

bool XServerAnswers(const char* display) {
    xcb_connection_t* connection = xcb_connect(display, nullptr);
    const bool answers = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return answers;
}

// Qt's Wayland platform is a package of its own, often not installed.
bool WaylandPluginThere() {
    const QDir platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platforms");
    return !platforms.entryList({"libqwayland*"}, QDir::Files).isEmpty();
}

// A Wayland compositor listens on its socket, named in WAYLAND_DISPLAY.
bool WaylandCompositorAnswers() {
    const std::string name = EnvironmentValue("WAYLAND_DISPLAY").value_or("");
    const std::string runtime = EnvironmentValue("XDG_RUNTIME_DIR").value_or("");
    if (name.empty() || (name[0] != '/' && runtime.empty())) return false;
    return LocalSocketAnswers(name[0] == '/' ? name : runtime + "/" + name);
}

}  // namespace

size_t ToolkitOptionLength(const std::vector<std::string>& arguments, size_t at) {
    const std::string name = OptionName(arguments[at]);
    if (name.empty()) return 0;
    for (const char* flag : kFlags)
        if (name == flag) return 1;
    for (const char* option : kOptionsWithValue)
        if (name == option) return at + 1 < arguments.size() ? 2 : 0;
    for (const char* option : kOptionsWithEquals)
        if (name.rfind(std::string(option) + "=", 0) == 0) return 1;
    return 0;
}

bool HasDisplay(int argc, char** argv) {
    // The platforms Qt is to try, in order ("wayland;xcb"), each perhaps
    // with options after a colon; none named: X11, or in a Wayland session
    // Wayland.
    const char* asked = OptionValue(argc, argv, "platform");
    const std::string platforms = asked != nullptr ? asked : EnvironmentValue("QT_QPA_PLATFORM").value_or("");
    const std::string tried = platforms.empty() ? "xcb;wayland" : platforms;
    const char* display = OptionValue(argc, argv, "display");
    for (size_t start = 0; start <= tried.size();) {
        size_t end = tried.find(';', start);
        if (end == std::string::npos) end = tried.size();
        const std::string entry = tried.substr(start, end - start);
        const std::string platform = entry.substr(0, entry.find(':'));
        start = end + 1;
        if (platform == "xcb") {
            if (XServerAnswers(display)) return true;
        } else if (platform.rfind("wayland", 0) == 0) {
            if (WaylandCompositorAnswers() && WaylandPluginThere()) return true;
        } else if (!platform.empty()) {
            // offscreen, vnc, eglfs, ...: a display of the user's choice.
            return true;
        }
    }
    return false;
}
