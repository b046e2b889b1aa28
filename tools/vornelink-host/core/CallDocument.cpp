#include "CallDocument.h"

namespace VornelinkHost {

namespace {

void WriteReferences(JsonWriter& out, const ObjectRefList& refs) {
  out.BeginArray();
  for (const ObjectRef& ref : refs) {
    out.BeginObject();
    out.Key("type");
    out.String(ref.type);
    // As text: `run` hands it to the plug-in exactly as it stands.
    out.Key("payload");
    out.String(ref.payload);
    out.EndObject();
  }
  out.EndArray();
}

}  // namespace

void WriteCall(JsonWriter& out, const Call& call) {
  out.BeginObject();
  out.Key("op");
  out.String(OperationName(call.op));
  if (call.op == Operation::CreateKindBEvents) {
    out.Key("code");
    out.Unsigned(call.code);
  }
  if (call.op == Operation::CreateSelectionEvents) {
    out.Key("first");
    WriteReferences(out, call.objects);
    out.Key("second");
    WriteReferences(out, call.second);
  } else {
    out.Key("objects");
    WriteReferences(out, call.objects);
  }
  out.EndObject();
}

}  // namespace VornelinkHost
