<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<!-- Stands in for Qt's German translation beside the interface's library: its one text tells
     which file was loaded. -->
<TS version="2.1" language="de_DE">
<context>
    <name>QPlatformTheme</name>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen (neben der Bibliothek)</translation>
    </message>
</context>
</TS>
