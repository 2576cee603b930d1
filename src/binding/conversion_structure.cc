/*
 * Converts between a registered structure's native bytes and a Structure value. It walks the field
 * records in registration order and calls each field's converter at the field's offset. Both
 * directions return as soon as result is no longer ok, and a field without converter ops is
 * skipped. The BindingInternal helpers serve the per-type converters for type lookup and common
 * failures.
 */
#include "binding/conversion_structure.h"

#include "binding/binding_registry.h"
#include "binding/binding_type_info.h"
#include "binding/internal/conversion_messages.h"
#include "diagnostics/format.h"

namespace Tesk {

using Kind = BindingPropertyKind;
using namespace BindingInternal;

namespace {

// Whether an OmitEmpty field leaves the converted value out.
bool IsOmittable(const BindingProperty& value) {
  // Scalars count as empty at false or zero. Enumerations count as empty at value 0, and texts,
  // blobs and containers at size 0.
  switch (value.Kind()) {
    case Kind::Empty:
      return true;
    case Kind::Bool:
      return !value.GetBool();
    case Kind::Signed:
      return value.GetSigned() == 0;
    case Kind::Unsigned:
      return value.GetUnsigned() == 0;
    case Kind::Float:
      return value.GetFloat() == 0.0;
    case Kind::Enum:
      return value.GetEnum().value == 0;
    case Kind::String:
    case Kind::Blob:
    case Kind::Collection:
    case Kind::Structure:
      return value.Size() == 0;
  }
  // Reached only for a kind value outside the listed cases; such a value is kept.
  return false;
}

}  // namespace

void FromBindingStructure(BindingResult& result, void* target, const BindingProperty& input,
                          std::string_view label, const BindingTypeInfo* record,
                          const BindingRegistry* registry) {
  if (!result.ok) return;
  if (record == nullptr) {
    result.Fail(Format(kStructureNotRegistered, label));
    return;
  }
  if (input.Kind() != Kind::Structure) {
    result.Fail(Format(kNotStructure, label, record->name));
    return;
  }
  for (const BindingFieldInfo& field : record->fields) {
    if (!result.ok) return;
    if (field.converter.ops == nullptr) continue;
    const BindingProperty& member = input.Member(field.name);
    // A required member that is empty, or an empty text, is missing.
    const bool required = (field.flags & BindingFieldFlags::Required) != 0;
    const bool emptyText =
        member.Kind() == BindingPropertyKind::String && member.GetString().empty();
    // A member with a value is converted unless it is a required empty text. For example, "" for a
    // required field fails as missing, while "" for an optional one is converted.
    if (!member.IsEmpty() && !(required && emptyText)) {
      field.converter.ops->fromBinding(result, static_cast<char*>(target) + field.offset, member,
                                       field.name, field.type.typeRecord, registry);
    } else if (required) {
      // An absent or empty optional member leaves the native field as it was.
      result.Fail(Format(kRequiredFieldMissing, label, record->name, field.name));
    }
  }
}

void ToBindingStructure(BindingResult& result, BindingProperty& out, const void* source,
                        const BindingTypeInfo* record, const BindingRegistry* registry) {
  if (!result.ok) return;
  if (record == nullptr) {
    result.Fail(kNativeStructureNotRegistered);
    return;
  }
  // Must come before MemberRef, which adds members to a structure.
  out.MakeStructure();
  for (const BindingFieldInfo& field : record->fields) {
    if (field.converter.ops == nullptr) continue;
    // The member is created before conversion so the converter writes in place; OmitEmpty may
    // remove it again right after.
    BindingProperty& member = out.MemberRef(field.name);
    field.converter.ops->toBinding(result, member, static_cast<const char*>(source) + field.offset,
                                   field.type.typeRecord, registry);
    // On failure the structure keeps the members converted so far, including the failing one.
    if (!result.ok) return;
    if ((field.flags & BindingFieldFlags::OmitEmpty) != 0 && IsOmittable(member)) {
      out.RemoveMember(field.name);
    }
  }
}

namespace BindingInternal {

const BindingTypeInfo* FindTypeRecord(const BindingRegistry* registry, const TypeKey& key) {
  // A null registry gives null, which the callers report as an unregistered type.
  return registry != nullptr ? registry->FindTypeById(key) : nullptr;
}

bool CheckVectorInput(BindingResult& result, const BindingProperty& input, std::string_view label) {
  if (input.Kind() == Kind::Collection) return true;
  result.Fail(Format(kVectorNotCollection, label));
  return false;
}

void FailValueRequired(BindingResult& result, std::string_view label) {
  result.Fail(Format(kValueRequired, label));
}

}  // namespace BindingInternal

}  // namespace Tesk
