<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<!-- The English plural forms of the texts with a count (%n); every other text is its own English.
     Refresh the list with: lupdate -pluralonly -locations none -no-obsolete -source-language en
     -target-language en src -ts resources/translations/nivolo_en.ts -->
<TS version="2.1" language="en" sourcelanguage="en">
<context>
    <name>NVLAppDelegate</name>
    <message numerus="yes">
        <source>Your older library was imported, except for %n file(s) outside its folder.</source>
        <translation>
            <numerusform>Your older library was imported, except for %n file outside its folder.</numerusform>
            <numerusform>Your older library was imported, except for %n files outside its folder.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>NVLItemsController</name>
    <message numerus="yes">
        <source>%n Items Selected</source>
        <translation>
            <numerusform>%n Item Selected</numerusform>
            <numerusform>%n Items Selected</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>SidebarRowValues</name>
    <message numerus="yes">
        <source>%n item has errors.</source>
        <translation>
            <numerusform>%n item has errors.</numerusform>
            <numerusform>%n items have errors.</numerusform>
        </translation>
    </message>
</context>
</TS>
