// The package's build imports its own files without the ".js" that Node's module loader needs.
export async function resolve(specifier, context, next) {
    try {
        return await next(specifier, context);
    } catch (error) {
        if (specifier.startsWith('.') && !specifier.endsWith('.js')) return next(specifier + '.js', context);
        throw error;
    }
}
