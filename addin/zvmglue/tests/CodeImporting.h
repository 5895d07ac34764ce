#pragma once

// Script text of a class's static method importing(): a context that lets loaded bytes run as
// code, without which a movie's bytes are refused.
inline constexpr const char* kImportingMethod = "    private static function importing(): LoaderContext {\n"
                                                "        var context: LoaderContext = new LoaderContext();\n"
                                                "        context.allowCodeImport = true;\n"
                                                "        return context;\n"
                                                "    }\n";
