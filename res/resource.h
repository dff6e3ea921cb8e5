#pragma once
// Every numeric id of the tool: commands, controls, strings, dialogs, bitmaps.

// Resources named by the document template and the main frame.
inline constexpr int IDR_MAINFRAME = 128; // menu, accelerators, icon, toolbar, template string

// Dialog templates.
inline constexpr int IDD_ABOUTBOX = 100;
inline constexpr int IDD_PYRELOK32_FORM = 101;
inline constexpr int IDD_SPLASH = 146;
inline constexpr int IDD_PAGE1 = 148; // Game Setup
inline constexpr int IDD_PAGE2 = 149; // Network Parameters
inline constexpr int IDD_PAGE3 = 152; // Game Options

// Bitmaps.
inline constexpr int IDB_SPLASH = 140;
inline constexpr int IDB_ABOUT = 154;

// Framework commands.
inline constexpr int ID_FILE_NEW = 57600;
inline constexpr int ID_FILE_OPEN = 57601;
inline constexpr int ID_FILE_SAVE = 57603;
inline constexpr int ID_FILE_SAVE_AS = 57604;
inline constexpr int ID_FILE_PRINT_SETUP = 57606;
inline constexpr int ID_FILE_PRINT = 57607;
inline constexpr int ID_EDIT_COPY = 57634;
inline constexpr int ID_EDIT_CUT = 57635;
inline constexpr int ID_EDIT_PASTE = 57637;
inline constexpr int ID_EDIT_UNDO = 57643;
inline constexpr int ID_APP_ABOUT = 57664;
inline constexpr int ID_APP_EXIT = 57665;
inline constexpr int ID_NEXT_PANE = 57680;
inline constexpr int ID_PREV_PANE = 57681;

// The tool's own commands.
inline constexpr int ID_RUN_SERVER = 32771;   // toolbar button
inline constexpr int ID_WEB_PYRELOK = 32772;  // "Pyrelok website"
inline constexpr int ID_WEB_VARNMAN = 32773;  // "Varnock Manager website"
inline constexpr int ID_WEB_FAQ = 32774;      // "Varnock Manager FAQ"
inline constexpr int ID_WEB_BUGS = 32775;     // "Varnock Manager - Known Bugs"
inline constexpr int ID_WEB_HOME = 32776;     // the site's host name
inline constexpr int ID_FILE_RUN = 32777;     // File "&Run..."
inline constexpr int ID_WEB_TUTORIAL = 32778; // "Multiplayer Settings Tutorial"

// Status-bar panes and bar windows.
inline constexpr int ID_SEPARATOR = 0;
inline constexpr int ID_INDICATOR_CAPS = 59137;
inline constexpr int ID_INDICATOR_NUM = 59138;
inline constexpr int ID_INDICATOR_SCRL = 59139;
inline constexpr int AFX_IDW_TOOLBAR = 59392;
inline constexpr int AFX_IDW_STATUS_BAR = 59393;

// Strings.
inline constexpr int AFX_IDS_APP_TITLE = 57344;   // "Pyrelok32"
inline constexpr int AFX_IDS_IDLEMESSAGE = 57345; // "Ready"
inline constexpr int AFX_IDS_UNTITLED = 61443;    // "Untitled"
inline constexpr int IDS_ABOUT_IMAGES = 61447;
inline constexpr int IDS_ABOUT_THANKS = 61448;
inline constexpr int IDS_ABOUT_CREDITS = 61449;
inline constexpr int AFX_IDP_FAILED_TO_CREATE_DOC = 61700;
inline constexpr int AFX_IDP_PARSE_INT = 61712; // "Please enter an integer."
inline constexpr int AFX_IDP_PARSE_INT_RANGE =
    61714;                                        // "Please enter an integer between %1 and %2."
inline constexpr int IDP_UNREG_DONE = 61720;      // the unregister switch's closing message
inline constexpr int IDP_FILE_NOT_FOUND = 61721;  // a file named on the command line is missing
inline constexpr int IDP_FILE_UNREADABLE = 61722; // ... or cannot be read
inline constexpr int IDS_OWN_CAPTION = 61723;     // caption of the tool's own message boxes
// Save finds that another program has changed the file since it was opened or saved.
inline constexpr int IDP_FILE_CHANGED_KEYS = 61724;   // ... in fields the form has changed too
inline constexpr int IDP_FILE_DELETED = 61725;        // ... deleted it
inline constexpr int IDP_FILE_REPLACED = 61726;       // ... put another file in its place
inline constexpr int IDP_VALUES_OUT_OF_RANGE = 61727; // a file brings values the form refuses
inline constexpr int AFX_IDS_SCFIRST = 61184;         // system-menu prompts 61184 to 61203
inline constexpr int AFX_IDS_SCLAST = 61203;

// Controls of the About box.
inline constexpr int IDC_STATIC = 65535;
inline constexpr int IDOK_BUTTON = 1;
inline constexpr int IDC_TABSTRIP = 1000;
inline constexpr int IDC_RICHTEXT = 1001;

// Controls of the Game Setup page (148).
inline constexpr int IDC_GAME_NAME = 1004;
inline constexpr int IDC_MAX_PLAYERS = 1017;
inline constexpr int IDC_TIME_LIMIT = 1018;
inline constexpr int IDC_KILL_GOAL = 1019;
inline constexpr int IDC_RESPAWN_TIME = 1020;
inline constexpr int IDC_GAME_TYPE = 1024;
inline constexpr int IDC_MISSION = 1025;

// Controls of the Network Parameters page (149).
inline constexpr int IDC_PACKETS_PER_SECOND = 1016;
inline constexpr int IDC_ZNO_USERNAME = 1017;
inline constexpr int IDC_ZNO_PASSWORD = 1018;
inline constexpr int IDC_HOST_PORT = 1019;
inline constexpr int IDC_CONNECTION_TYPE = 1026;

// Controls of the Game Options page (152).
inline constexpr int IDC_USE_ROT_VEL = 1033;
inline constexpr int IDC_BRIGHT_SHIPS = 1034;
inline constexpr int IDC_ACCURATE_COLLISIONS = 1035;
inline constexpr int IDC_USE_AUTOLAG = 1036;
inline constexpr int IDC_TRANSMIT_SHIP_LOGOS = 1037;
inline constexpr int IDC_USE_SMOOTHING = 1038;
inline constexpr int IDC_PEER2PEER = 1039;
