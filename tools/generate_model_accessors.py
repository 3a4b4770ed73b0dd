#!/usr/bin/env python3
"""Writes the typed accessor base classes and the entity table of a model file.

For every entity <Class> of the model: <Class>Accessors.{h,cpp}, the base of the hand-written
<Class> (src/<classHeaderDirectory>/<Class>.h, the entity's own classHeaderDirectory or else the
model's), deriving from the parent entity's hand-written class
or from the model's baseClass. value()/setValue() reach the typed accessors through
valueForKey/setValueForKey; a nil number or flag whose getter answers zero or false reads as nil.
The entity table (<Model>EntityTable) makes the object of each entity.

usage: generate_model_accessors.py MODEL.json OUTPUT_DIR [--resource-path :/model/X.model.json]
                                    [--resource-name NAME]
"""

import argparse
import json
import os
import sys

CPP_TYPES = {
    "string": ("QString", "toString()", "const QString&"),
    "boolean": ("bool", "toBool()", "bool"),
    "integer64": ("qint64", "toLongLong()", "qint64"),
    "double": ("double", "toDouble()", "double"),
    "date": ("QDateTime", "toDateTime()", "const QDateTime&"),
    "binary": ("QByteArray", "toByteArray()", "const QByteArray&"),
    "uri": ("QUrl", "toUrl()", "const QUrl&"),
    "transformable": ("QVariant", None, "const QVariant&"),
}

# Typed getters of these answer the zero value for nil.
SCALAR_ZEROS = {"bool": "false", "qint64": "0", "double": "0.0"}

# Members of the object classes that property accessors must not hide.
RESERVED = {
    "value", "setValue", "entity", "objectID", "isFault", "isInserted", "isUpdated", "isDeleted", "hasChanges",
    "isValid", "valueForKey", "setValueForKey", "primitiveValue", "setPrimitiveValue", "attributeValue",
    "setAttributeValue", "primitiveValueAt", "toOneObject", "setToOneObject", "toManyObjects", "toManyObjectIDs",
    "setToManyObjects", "addToManyObject", "insertToManyObject", "removeToManyObject", "changedKeys",
    "changedValues", "committedValues", "awakeFromInsert", "awakeFromFetch", "willSave", "prepareForDeletion",
    "didTurnIntoFault", "managedObjectContext", "keyPathsForValuesAffectingValueForKey", "decodeValueForKey",
    "computeValueForKey", "entityName", "fetchRequest",
}


def fail(message):
    sys.stderr.write("generate_model_accessors: %s\n" % message)
    sys.exit(1)


def upper_first(name):
    return name[:1].upper() + name[1:]


def write_if_changed(path, text):
    if os.path.exists(path):
        with open(path, encoding="utf-8") as existing:
            if existing.read() == text:
                return
    with open(path, "w", encoding="utf-8") as output:
        output.write(text)


class Entity:
    def __init__(self, data):
        self.name = data["name"]
        self.class_name = data["className"]
        self.raw = data
        self.parent_name = data.get("parent")
        self.abstract = data.get("abstract", False)
        self.attributes = data.get("attributes", [])
        self.relationships = data.get("relationships", [])
        self.parent = None
        self.properties = []  # (property, kind) with inherited ones first, as the store numbers them

    def declared(self):
        return [(a, "attribute") for a in self.attributes] + [(r, "relationship") for r in self.relationships]


def load(path):
    with open(path, encoding="utf-8") as source:
        model = json.load(source)
    entities = [Entity(e) for e in model.get("entities", [])]
    by_name = {e.name: e for e in entities}
    for entity in entities:
        if entity.parent_name:
            if entity.parent_name not in by_name:
                fail("%s has an unknown parent %s" % (entity.name, entity.parent_name))
            entity.parent = by_name[entity.parent_name]

    def number(entity, seen):
        if entity.properties:
            return
        if entity.name in seen:
            fail("%s inherits from itself" % entity.name)
        inherited = []
        if entity.parent:
            number(entity.parent, seen | {entity.name})
            inherited = list(entity.parent.properties)
        entity.properties = inherited + entity.declared()

    for entity in entities:
        number(entity, set())
    for entity in entities:
        for prop, kind in entity.declared():
            if prop["name"] in RESERVED:
                fail("%s.%s collides with a member of the object classes" % (entity.name, prop["name"]))
            if kind == "relationship" and prop["destination"] not in by_name:
                fail("%s.%s points to an unknown entity" % (entity.name, prop["name"]))
    return model, entities, by_name


def property_index(entity, name):
    for index, (prop, _) in enumerate(entity.properties):
        if prop["name"] == name:
            return index
    fail("no property %s" % name)


def attribute_setter(attribute):
    """The setter the accessor class gives an attribute, or None for a computed one."""
    return None if attribute.get("computed", False) else "set" + upper_first(attribute["name"])


def relationship_writers(relationship):
    """The members the accessor class gives a relationship to change it, by what each does."""
    upper = upper_first(relationship["name"])
    writers = {"set": "set" + upper}
    if relationship.get("toMany", False):
        writers["add"] = "add%sObject" % upper
        writers["remove"] = "remove%sObject" % upper
        if relationship.get("ordered", False):
            writers["insert"] = "insert%sObject" % upper
    return writers


def writer_names(entity):
    """Every member of the entity's accessor class that changes the object (the layout check reads
    these to know a write of the model when it sees one)."""
    names = [attribute_setter(attribute) for attribute in entity.attributes]
    for relationship in entity.relationships:
        names += relationship_writers(relationship).values()
    return [name for name in names if name]


def entity_header_dir(entity, header_dir):
    """The folder of an entity's hand-written class: its own classHeaderDirectory, else the model's."""
    return entity.raw.get("classHeaderDirectory", header_dir)


def generate_entity(model, entity, by_name, header_dir, output_dir):
    cls = entity.class_name
    accessors = cls + "Accessors"
    if entity.parent:
        base = entity.parent.class_name
        base_header = "%s/%s.h" % (entity_header_dir(entity.parent, header_dir), base)
    elif model.get("baseClass"):
        base = model["baseClass"]
        base_header = model.get("baseClassHeader", "%s/%s.h" % (header_dir, base))
    else:
        base = "nvl::ManagedObject"
        base_header = "platform/store/ManagedObject.h"

    destinations = sorted({by_name[r["destination"]].class_name for r in entity.relationships})
    h = []
    h.append("// Generated by tools/generate_model_accessors.py from the %s model. Do not edit." % model["name"])
    h.append("#pragma once")
    h.append("")
    h.append('#include "%s"' % base_header)
    h.append('#include "platform/store/FetchRequest.h"')
    h.append("")
    h.append("#include <QByteArray>")
    h.append("#include <QDateTime>")
    h.append("#include <QList>")
    h.append("#include <QString>")
    h.append("#include <QUrl>")
    h.append("#include <QVariant>")
    h.append("")
    for destination in destinations:
        h.append("class %s;" % destination)
    if destinations:
        h.append("")
    h.append("class %s : public %s {" % (accessors, base))
    h.append("public:")
    h.append("    static QString entityName() { return QStringLiteral(\"%s\"); }" % entity.name)
    h.append("    static nvl::FetchRequest fetchRequest() { return nvl::FetchRequest(entityName()); }")
    h.append("")
    c = []
    c.append("// Generated by tools/generate_model_accessors.py from the %s model. Do not edit." % model["name"])
    c.append('#include "%s/%s.h"' % (entity_header_dir(entity, header_dir), cls))
    c.append("")
    for destination in destinations:
        destination_entity = next(e for e in by_name.values() if e.class_name == destination)
        c.append('#include "%s/%s.h"' % (entity_header_dir(destination_entity, header_dir), destination))
    c.append("")
    c.append("#include <QHash>")
    c.append("")

    cases = []
    for attribute in entity.attributes:
        name = attribute["name"]
        index = property_index(entity, name)
        cpp_type, convert, parameter = CPP_TYPES[attribute["type"]]
        getter = name
        setter = attribute_setter(attribute)
        h.append("    static constexpr int %sIndex = %d;" % (name, index))
        h.append("    virtual %s %s() const;" % (cpp_type, getter))
        c.append("%s %s::%s() const" % (cpp_type, accessors, getter))
        c.append("{")
        if convert:
            c.append("    return attributeValue(%sIndex).%s;" % (name, convert))
        else:
            c.append("    return attributeValue(%sIndex);" % name)
        c.append("}")
        c.append("")
        if attribute.get("loadedOnAccess", False):
            # Measured from the row, without loading the text.
            h.append("    qsizetype %sLength() const;" % getter)
            c.append("qsizetype %s::%sLength() const" % (accessors, getter))
            c.append("{")
            c.append("    return textLength(%sIndex);" % name)
            c.append("}")
            c.append("")
        computed = setter is None
        if not computed:
            h.append("    virtual void %s(%s value);" % (setter, parameter))
            c.append("void %s::%s(%s value)" % (accessors, setter, parameter))
            c.append("{")
            if cpp_type == "QVariant":
                c.append("    setAttributeValue(%sIndex, value);" % name)
            elif cpp_type in ("QString", "QDateTime", "QByteArray"):
                c.append("    setAttributeValue(%sIndex, value.isNull() ? QVariant() : QVariant(value));" % name)
            elif cpp_type == "QUrl":
                c.append("    setAttributeValue(%sIndex, value.isEmpty() ? QVariant() : QVariant(value));" % name)
            else:
                c.append("    setAttributeValue(%sIndex, QVariant(value));" % name)
            c.append("}")
            c.append("")
        cases.append((name, "attribute", cpp_type, computed, None))

    for relationship in entity.relationships:
        name = relationship["name"]
        index = property_index(entity, name)
        target = by_name[relationship["destination"]].class_name
        writers = relationship_writers(relationship)
        h.append("    static constexpr int %sIndex = %d;" % (name, index))
        if relationship.get("toMany", False):
            h.append("    virtual QList<%s*> %s() const;" % (target, name))
            h.append("    virtual void %s(const QList<%s*>& objects);" % (writers["set"], target))
            h.append("    void %s(%s* object);" % (writers["add"], target))
            h.append("    void %s(%s* object);" % (writers["remove"], target))
            if "insert" in writers:
                h.append("    void %s(%s* object, qsizetype position);" % (writers["insert"], target))
            c.append("QList<%s*> %s::%s() const" % (target, accessors, name))
            c.append("{")
            c.append("    QList<%s*> result;" % target)
            c.append("    for (nvl::ManagedObject* object : toManyObjects(%sIndex)) {" % name)
            c.append("        result.append(static_cast<%s*>(object));" % target)
            c.append("    }")
            c.append("    return result;")
            c.append("}")
            c.append("")
            c.append("void %s::%s(const QList<%s*>& objects)" % (accessors, writers["set"], target))
            c.append("{")
            c.append("    setToManyObjects(%sIndex, QList<nvl::ManagedObject*>(objects.begin(), objects.end()));" % name)
            c.append("}")
            c.append("")
            c.append("void %s::%s(%s* object)" % (accessors, writers["add"], target))
            c.append("{")
            c.append("    addToManyObject(%sIndex, object);" % name)
            c.append("}")
            c.append("")
            c.append("void %s::%s(%s* object)" % (accessors, writers["remove"], target))
            c.append("{")
            c.append("    removeToManyObject(%sIndex, object);" % name)
            c.append("}")
            c.append("")
            if "insert" in writers:
                c.append("void %s::%s(%s* object, qsizetype position)" % (accessors, writers["insert"], target))
                c.append("{")
                c.append("    insertToManyObject(%sIndex, object, position);" % name)
                c.append("}")
                c.append("")
            cases.append((name, "toMany", target, False, None))
        else:
            h.append("    virtual %s* %s() const;" % (target, name))
            h.append("    virtual void %s(%s* object);" % (writers["set"], target))
            c.append("%s* %s::%s() const" % (target, accessors, name))
            c.append("{")
            c.append("    return static_cast<%s*>(toOneObject(%sIndex));" % (target, name))
            c.append("}")
            c.append("")
            c.append("void %s::%s(%s* object)" % (accessors, writers["set"], target))
            c.append("{")
            c.append("    setToOneObject(%sIndex, object);" % name)
            c.append("}")
            c.append("")
            cases.append((name, "toOne", target, False, None))

    h.append("")
    h.append("    QVariant valueForKey(const QString& key) const override;")
    h.append("    nvl::Result<void> setValueForKey(const QString& key, const QVariant& value) override;")
    h.append("};")
    h.append("")

    # Key-value coding through the typed accessors.
    c.append("namespace {")
    c.append("")
    c.append("int %sKeyCase(const QString& key)" % accessors)
    c.append("{")
    c.append("    static const QHash<QString, int> cases{")
    for number, case in enumerate(cases):
        c.append("        {QStringLiteral(\"%s\"), %d}," % (case[0], number))
    c.append("    };")
    c.append("    return cases.value(key, -1);")
    c.append("}")
    c.append("")
    c.append("} // namespace")
    c.append("")
    c.append("QVariant %s::valueForKey(const QString& key) const" % accessors)
    c.append("{")
    c.append("    switch (%sKeyCase(key)) {" % accessors)
    for number, (name, kind, cpp_type, computed, _) in enumerate(cases):
        c.append("    case %d:" % number)
        if kind == "attribute" and cpp_type in SCALAR_ZEROS:
            # The typed getter cannot say nil; a nil value it makes nothing of reads as nil, so that
            # absent numbers and flags stay absent while overrides are still asked.
            c.append("    {")
            c.append("        const %s result = %s();" % (cpp_type, name))
            c.append("        if (result == %s && !attributeValue(%sIndex).isValid()) {" % (SCALAR_ZEROS[cpp_type], name))
            c.append("            return QVariant();")
            c.append("        }")
            c.append("        return QVariant::fromValue(result);")
            c.append("    }")
        elif kind == "attribute":
            c.append("        return QVariant::fromValue(%s());" % name if cpp_type != "QVariant" else "        return %s();" % name)
        elif kind == "toOne":
            c.append("        return QVariant::fromValue(static_cast<nvl::ManagedObject*>(%s()));" % name)
        else:
            c.append("    {")
            c.append("        const auto objects = %s();" % name)
            c.append("        return QVariant::fromValue(QList<nvl::ManagedObject*>(objects.begin(), objects.end()));")
            c.append("    }")
    c.append("    default:")
    c.append("        return %s::valueForKey(key);" % base)
    c.append("    }")
    c.append("}")
    c.append("")
    c.append("nvl::Result<void> %s::setValueForKey(const QString& key, const QVariant& value)" % accessors)
    c.append("{")
    c.append("    const auto mismatch = [&] {")
    c.append("        return nvl::Unexpected(nvl::storeError(nvl::StoreError::InvalidRequest,")
    c.append("                                               QStringLiteral(\"%s.%%1 cannot hold this value\").arg(key)));" % entity.name)
    c.append("    };")
    c.append("    Q_UNUSED(mismatch);")
    c.append("    switch (%sKeyCase(key)) {" % accessors)
    for number, (name, kind, cpp_type, computed, _) in enumerate(cases):
        c.append("    case %d: {" % number)
        setter = "set" + upper_first(name)
        if kind == "attribute":
            if computed:
                c.append("        return mismatch();")
            elif cpp_type == "QVariant":
                c.append("        %s(value);" % setter)
                c.append("        return nvl::ok();")
            else:
                c.append("        const auto* attribute = static_cast<const nvl::AttributeDescription*>(entity().properties().at(%sIndex));" % name)
                c.append("        auto coerced = attribute->coerce(value);")
                c.append("        if (!coerced) {")
                c.append("            return nvl::Unexpected(coerced.error());")
                c.append("        }")
                c.append("        if (!coerced->isValid()) {")
                c.append("            // nil: the primitive slot, since a typed value cannot say nil.")
                c.append("            return setPrimitiveValue(key, QVariant());")
                c.append("        }")
                c.append("        %s(coerced->value<%s>());" % (setter, cpp_type))
                c.append("        return nvl::ok();")
        elif kind == "toOne":
            c.append("        nvl::ManagedObject* object = value.value<nvl::ManagedObject*>();")
            c.append("        auto* typed = dynamic_cast<%s*>(object);" % cpp_type)
            c.append("        if (object && !typed) {")
            c.append("            return mismatch();")
            c.append("        }")
            c.append("        %s(typed);" % setter)
            c.append("        return nvl::ok();")
        else:
            c.append("        QList<%s*> typed;" % cpp_type)
            c.append("        for (nvl::ManagedObject* object : value.value<QList<nvl::ManagedObject*>>()) {")
            c.append("            auto* member = dynamic_cast<%s*>(object);" % cpp_type)
            c.append("            if (!member) {")
            c.append("                return mismatch();")
            c.append("            }")
            c.append("            typed.append(member);")
            c.append("        }")
            c.append("        %s(typed);" % setter)
            c.append("        return nvl::ok();")
        c.append("    }")
    c.append("    default:")
    c.append("        return %s::setValueForKey(key, value);" % base)
    c.append("    }")
    c.append("}")
    c.append("")

    write_if_changed(os.path.join(output_dir, accessors + ".h"), "\n".join(h))
    write_if_changed(os.path.join(output_dir, accessors + ".cpp"), "\n".join(c))


def generate_table(model, entities, header_dir, output_dir, resource_path, resource_name):
    table = model["name"] + "EntityTable"
    h = [
        "// Generated by tools/generate_model_accessors.py from the %s model. Do not edit." % model["name"],
        "#pragma once",
        "",
        '#include "platform/store/ManagedObjectModel.h"',
        "",
        "// Makes the hand-written class of each entity of the %s model." % model["name"],
        "class %s final {" % table,
        "public:",
        "    static std::unique_ptr<nvl::ManagedObject> makeObject(const nvl::EntityDescription& entity);",
        "    // Sets the object factory of a loaded model.",
        "    static void install(nvl::ManagedObjectModel& model);",
        "    // Checks that the loaded model numbers its properties as the generated accessors do.",
        "    static nvl::Result<void> verify(const nvl::ManagedObjectModel& model);",
        "    // Loads the model (by default the file compiled into the application), checked and with the",
        "    // factory installed.",
        "    static nvl::Result<std::shared_ptr<nvl::ManagedObjectModel>> loadModel(const QString& path = QString());",
        "};",
        "",
    ]
    c = [
        "// Generated by tools/generate_model_accessors.py from the %s model. Do not edit." % model["name"],
        '#include "model/generated/%s.h"' % table,
        "",
    ]
    for entity in entities:
        c.append('#include "%s/%s.h"' % (entity_header_dir(entity, header_dir), entity.class_name))
    c += [
        "",
        "#include <QHash>",
        "",
        "#include <functional>",
        "",
        "static void init%sResources()" % table,
        "{",
        "    Q_INIT_RESOURCE(%s);" % resource_name,
        "}",
        "",
        "// The maker of each concrete entity's objects, by entity name.",
        "static const QHash<QString, nvl::ManagedObjectModel::ObjectMaker>& objectMakers()",
        "{",
        "    static const QHash<QString, nvl::ManagedObjectModel::ObjectMaker> makers{",
    ]
    for entity in entities:
        if entity.abstract:
            continue
        c.append("        {QStringLiteral(\"%s\"), []() -> std::unique_ptr<nvl::ManagedObject> { return std::make_unique<%s>(); }}," % (entity.name, entity.class_name))
    c += [
        "    };",
        "    return makers;",
        "}",
        "",
        "std::unique_ptr<nvl::ManagedObject> %s::makeObject(const nvl::EntityDescription& entity)" % table,
        "{",
        "    const nvl::ManagedObjectModel::ObjectMaker maker = objectMakers().value(entity.name());",
        "    return maker ? maker() : nullptr;",
        "}",
        "",
        "void %s::install(nvl::ManagedObjectModel& model)" % table,
        "{",
        "    model.setObjectMakers(objectMakers());",
        "}",
        "",
        "nvl::Result<void> %s::verify(const nvl::ManagedObjectModel& model)" % table,
        "{",
        "    struct Expected {",
        "        const char* entity;",
        "        const char* property;",
        "        int index;",
        "    };",
        "    static const Expected expected[] = {",
    ]
    for entity in entities:
        for index, (prop, _) in enumerate(entity.properties):
            c.append("        {\"%s\", \"%s\", %d}," % (entity.name, prop["name"], index))
    c += [
        "    };",
        "    for (const Expected& entry : expected) {",
        "        const nvl::EntityDescription* entity = model.entityNamed(QLatin1String(entry.entity));",
        "        const nvl::PropertyDescription* property = entity ? entity->propertyNamed(QLatin1String(entry.property)) : nullptr;",
        "        if (!property || property->index() != entry.index) {",
        "            return nvl::Unexpected(nvl::storeError(nvl::StoreError::ModelInvalid,",
        "                                                   QStringLiteral(\"The model does not match its generated accessors at %1.%2\")",
        "                                                       .arg(QLatin1String(entry.entity), QLatin1String(entry.property))));",
        "        }",
        "    }",
        "    return nvl::ok();",
        "}",
        "",
        "nvl::Result<std::shared_ptr<nvl::ManagedObjectModel>> %s::loadModel(const QString& path)" % table,
        "{",
        "    init%sResources();" % table,
        "    auto model = nvl::ManagedObjectModel::fromFile(path.isEmpty() ? QStringLiteral(\"%s\") : path);" % resource_path,
        "    if (!model) {",
        "        return model;",
        "    }",
        "    if (auto verified = verify(**model); !verified) {",
        "        return nvl::Unexpected(verified.error());",
        "    }",
        "    install(**model);",
        "    return model;",
        "}",
        "",
    ]
    write_if_changed(os.path.join(output_dir, table + ".h"), "\n".join(h))
    write_if_changed(os.path.join(output_dir, table + ".cpp"), "\n".join(c))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("model")
    parser.add_argument("output")
    parser.add_argument("--resource-path")
    parser.add_argument("--resource-name", default="models")
    parser.add_argument("--list-outputs", action="store_true", help="print the files that would be written")
    arguments = parser.parse_args()
    model, entities, by_name = load(arguments.model)
    header_dir = model.get("classHeaderDirectory", "model")
    table = model["name"] + "EntityTable"
    outputs = [table + ".h", table + ".cpp"]
    for entity in entities:
        outputs += [entity.class_name + "Accessors.h", entity.class_name + "Accessors.cpp"]
    if arguments.list_outputs:
        print(";".join(outputs))
        return
    os.makedirs(arguments.output, exist_ok=True)
    for entity in entities:
        generate_entity(model, entity, by_name, header_dir, arguments.output)
    resource_path = arguments.resource_path or ":/model/%s.model.json" % model["name"]
    generate_table(model, entities, header_dir, arguments.output, resource_path, arguments.resource_name)


if __name__ == "__main__":
    main()
