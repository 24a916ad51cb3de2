// Resource ids shared by the resource scripts and the code. Plain macros, so
// that windres can read this file too.
#pragma once

// The embedded setup project: a 7z archive holding "tapis.noxprj" and the
// root-directory list, as resource type "SETUPCONFIG".
#define LUMORA_IDR_SETUPCONFIG 209

// The message box's dialog template.
#define LUMORA_IDD_MESSAGEBOX 249
