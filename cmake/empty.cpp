// Placeholder translation unit: shared deliverables take their code from whole modules.
