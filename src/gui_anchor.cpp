// Keeps razirov_gui a valid library before it has widgets of its own.
