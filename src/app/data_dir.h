// Where the settings files live: beside the program for an unpacked build, in the user's
// configuration folder for an installed one.
#pragma once

#include <QString>

namespace app {

// The mode must grant this user write access (root included, so a folder marked read-only is
// left alone) and the system must agree.
bool folderWritable(const QString &dir);
// $XDG_CONFIG_HOME/bms-tool, else ~/.config/bms-tool.
QString userConfigDir();
// programDir when it is writable, else userConfigDir().
QString defaultDataDir(const QString &programDir);
// Creates dir and its missing parents with mode 0700; true when it exists afterwards.
bool makePrivateDir(const QString &dir);
// The one folder a save may make when it is missing (the user's configuration folder, which
// need not exist before the first save); elsewhere a missing folder stays a failed save.
void setCreatableDataDir(const QString &dir);
// Makes the folder of path when it is the creatable one.
void prepareDataDirFor(const QString &path);

} // namespace app
