// The private window messages between the worker threads and the wizard.
#pragma once

// Private messages between the workers and the wizard (wparam is always 0).
enum AppMessage {
  APP_START_DOWNLOAD = 0x8000,
  APP_DOWNLOAD_DONE = 0x8001, // lparam 215 = go on with the install, else a page id
  APP_START_INSTALL = 0x8002,
  APP_INSTALL_DONE = 0x8003,
  APP_START_MIRROR_LIST = 0x8004,
  APP_MIRROR_LIST_DONE = 0x8005, // lparam 204 = list obtained, 205 = not
  APP_START_CATALOGUE = 0x8006,
  APP_CATALOGUE_DONE = 0x8007, // lparam 1 = catalogue read, 0 = failure
  APP_AUTO_FINISH = 0x8008,
  APP_START_POSTINSTALL = 0x8009,
  APP_POSTINSTALL_DONE = 0x800A,
};
