// Made by payloads/generate.py from payloads/payloads.json: do not edit.
#pragma once

#include <string_view>

namespace Vornelink::Payloads {

// The payloads as vornelink-host's --help describes them.
inline constexpr std::string_view kHelp =
    "Payloads, by TYPE (the plug-in skips other types; \"notes\" names them):\n"
    "  UidObject    an object by its UID:\n"
    "               \"uid\" (optional): a string; the object's UID: what the host's\n"
    "                 event service receives (cut at a zero character).\n"
    "               \"type\" (optional): a string; the object's type name; selection\n"
    "                 changes leave out \"KTMASTER\" and \"KTALTREP\".\n"
    "               \"extra\" (optional): a string; carried along with the object,\n"
    "                 never read by the plug-in.\n"
    "                 {\"uid\": \"ITEM-1\", \"type\": \"ItemRevision\"}\n"
    "  Occurrence   an occurrence of the older generation:\n"
    "               \"occurrenceIds\" (optional): a list of strings; the strings\n"
    "                 that identify the occurrence, handed on unchanged.\n"
    "               \"product\" (optional): a UidObject payload; the product that\n"
    "                 holds the occurrence; a selection change resolves its UID.\n"
    "               \"element\" (optional): a UidObject payload; the occurrence\n"
    "                 element: its UID is what kind B and C events are made for.\n"
    "                 {\"occurrenceIds\": [\"occ-1\"], \"product\": {\"uid\": \"P-1\"},\n"
    "                 \"element\": {\"uid\": \"E-1\"}}\n"
    "  Occurrence2  an occurrence of the newer generation:\n"
    "               \"occurrenceIds\" (optional): a list of strings; the strings\n"
    "                 that identify the occurrence, handed on unchanged.\n"
    "               \"namedRefs\" (optional): a list of objects with \"key\", \"value\",\n"
    "                 each \"value\" a UidObject payload as JSON text; the keys read\n"
    "                 are \"product\", \"ProductContextInfo\" and \"Xel0Element\", spelt\n"
    "                 exactly so; objects named by their role.\n"
    "                 {\"occurrenceIds\": [\"occ-2\"], \"namedRefs\": [{\"key\": \"product\",\n"
    "                 \"value\": \"{\\\"uid\\\": \\\"P-2\\\"}\"}, {\"key\": \"Xel0Element\",\n"
    "                 \"value\": \"{\\\"uid\\\": \\\"E-2\\\"}\"}]}\n"
    "  Other members are ignored and missing ones stay empty. A payload that is not\n"
    "  JSON, or whose members listed here have other JSON types, cannot be read and\n"
    "  is skipped: \"reads\" says why and where, for example \"uid: expected a string,\n"
    "  got a number, at byte 7\", and with a non-zero checkingLevel it also shows as\n"
    "  an assertion report whose text is \"success\".\n";

}  // namespace Vornelink::Payloads
