// The engine library's anchor: keeps the target valid while layers are added.
