#pragma once
// The launcher's addition to the UI kit's resource manager: DuiLib::CResourceManager::
// LoadLanguageJson, which fills the kit's text table from a language file (lang.js, a JSON
// object of text id -> text). It is declared with the resource manager and defined here.
#include "duilib/UIResourceManager.h"
