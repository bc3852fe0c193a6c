# Run at the end of `cmake --install`: what the laid-out install still lacks, one line each, named
# as docs/publishing.md's table of the install names it (a test holds the two together).
foreach(line
    "res\\data\\init.dat|the publisher: the run configuration, written with initdat_tool (section 2)"
    "res\\data\\custom.dat|the publisher: the window settings, {} at the least (the start fails without it)"
    "res\\data\\event|the publisher: the instance policy (optional)"
    "game\\|the publisher: the game folder with exe_name and ver.ini (optional: a first start installs the full package)"
    "hardConfig.ini|the publisher: settings of the install (optional; the launcher writes it)"
    "vordic.dll|the game's maker: the game core"
    "tallow_monitor.exe|the game's maker: the crash monitor (optional)"
    "yvDorma.exe|the game's maker or the platform: the core updater (optional)"
    "browserSource\\ruzeBrowserDll.dll|the partner: the browser library (2830, 3281, 3501, 3503)"
    "RuzeWndDll.dll|the partner: the web-window library (the channels that open a partner's web page)"
    "NimboGameLauncher.dll|the partner: the Nimbo hall's library (3036)"
    "NimboGameEngine.dll|the partner: the Nimbo Ver2 engine library (3390)"
    "DunmoreGameSDK.dll|the partner: the Dunmore SDK (3202)"
    "ZtSDKCSharpDLL.dll|the partner: the ZT SDK (3282, 3283)"
    "VozUvevAda.ini|the partner: the file parameter of the Ostra and QvT3 halls (566, 3235)"
    "res\\data\\xkchannel|the partner: the Brisco hall's login data (3361)"
    "res\\data\\cpschanneldata|the partner: the Tovani hall's channel data (1)")
  string(REPLACE "|" " is left to " line "${line}")
  message(STATUS "${line}")
endforeach()
