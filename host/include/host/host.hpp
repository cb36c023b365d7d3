// The application host's public interface, in one include.
#pragma once

#include "host/app.hpp"
#include "host/command.hpp"
#include "host/context.hpp"
#include "host/data.hpp"
#include "host/download.hpp"
#include "host/error.hpp"
#include "host/paths.hpp"
#include "host/posix.hpp"
#include "host/process.hpp"
#include "host/runtime.hpp"
#include "host/tray.hpp"
#include "host/updater.hpp"
#include "host/webview.hpp"
#include "host/window.hpp"
